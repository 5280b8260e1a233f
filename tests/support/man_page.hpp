// The options a man page lists, read from its own text, to hold a program's table of options to.
#pragma once

#include <map>
#include <span>
#include <string>

#include "cli/option_table.hpp"

namespace telvo::testing {

// Every "--name" and "-x" in the tags of the OPTIONS section's items (the line after each .TP
// and .TQ), mapped to whether the tag gives it a value ("--name=" or "-x value"). Empty when the
// page cannot be read.
std::map<std::string, bool> man_page_options(const std::string& path);

// The same from a program's table: every long name, alias and short letter.
std::map<std::string, bool> table_options(std::span<const cli::OptionRow> table);

}  // namespace telvo::testing
