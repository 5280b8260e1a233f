// The subcommands of telvo-apps over the command line: list, show, fields, export, collect.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/application.hpp"

namespace telvo::apps {

// The statuses: 0 every file read, 1 a file refused (or an output not written), 2 a usage error.
inline constexpr int status_ok = 0;
inline constexpr int status_refused = 1;
inline constexpr int status_usage = 2;

const char* help_text();
const char* version_text();

// Runs the command line (argv[0] is the program) and returns the exit status. `show` on a
// terminal takes it and ends the process itself.
int run(int argc, const char* const* argv);

// collect: the applications of `spools` gathered into `into` (apps/collect.cpp).
int collect_command(const std::vector<std::string>& spools, const std::string& into, const char* program_name);

// The pages `show` shows, full screen on the terminal or in the VGA window; each returns only
// when it could not start (status 2, with its line written).
struct ShownApplication {
    int role;
    std::array<std::uint8_t, application_bytes> bytes;
};
using ShowList = std::vector<ShownApplication>;  // in the order given
[[noreturn]] void show_on_terminal(const ShowList& list, int status);
// Whether this build has the VGA window; show_in_window returns status 2 where it has not.
extern const bool window_built;
int show_in_window(const ShowList& list, int status);

}  // namespace telvo::apps
