// The command line of both programs, in the GNU manner (getopt_long): long options cut short to
// any prefix that names one alone, "--name=value" and "--name value", "--" ending the options,
// short options where the table gives them, operands anywhere among the options. Each program
// describes its options once, in a table; the parser reads it, its --help lists it, and a test
// holds its man page to it.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace telvo::cli {

struct OptionRow {
    const char* name;  // the long name without its dashes: "colours"
    char short_name;  // '\0' for none
    const char* value_name;  // "MODE" for an option that takes a value, nullptr for a flag
    int id;  // what the program's own code tells the options by; an alias has its option's
    // The help text, its lines split by '\n' (the first beside the option, the others under
    // it); nullptr for an alias, which --help names after its option.
    const char* help;
};

struct GivenOption {
    int id;
    std::string value;  // empty for a flag
    std::string written;  // the option as the line gave it: "--col", "-h"
};

struct ParsedLine {
    // In the order of the line: each option, and each operand as an option of id `operand`.
    std::vector<GivenOption> items;
    std::string error;  // empty when every option was understood
};
inline constexpr int operand = -1;

// Parses argv[1..argc) by `table`. The messages: "unrecognised option '--x'", "option '--x' is
// ambiguous", "option '--help' takes no value", "option '--idle' needs a value".
ParsedLine parse_line(std::span<const OptionRow> table, int argc, const char* const* argv);

// The options part of --help: one entry per option of the table, "  -h, --help", the value's
// name after "=", the aliases after it, and the help text from the 21st column on.
std::string options_help(std::span<const OptionRow> table);

}  // namespace telvo::cli
