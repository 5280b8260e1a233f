// telvo-appgen-web's command line: one getopt_long table, from which --help is written.
#pragma once

#include <string>

#include "web_service/service.hpp"

namespace telvo::web_service {

struct CommandLine {
    enum class Action { serve, help, version, usage_error } action = Action::serve;
    ServiceOptions options;
    std::string error;  // for usage_error: what was wrong
};

// `default_page` is the page's folder when --page is not given.
CommandLine parse_command_line(int argc, char** argv, const std::string& default_page);

// The --help text: the usage line, then one line per option with its default.
std::string help_text(const std::string& default_page);

}  // namespace telvo::web_service
