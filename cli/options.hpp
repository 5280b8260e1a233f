// The command line: which host, and the few choices of each host. GNU long options (and -h),
// "--aspect square" and "--aspect=square" alike; no operands.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/option_table.hpp"

namespace telvo::options {

enum class HostChoice { automatic, terminal, window, plain };
enum class Colours { from_environment, truecolor, palette256, ansi16 };
enum class Aspect { four_by_three, square };
enum class Charset { automatic, cp437, utf8 };

struct Options {
    HostChoice host = HostChoice::automatic;
    Colours colours = Colours::from_environment;
    Aspect aspect = Aspect::four_by_three;
    bool fullscreen = false;
    bool still = false;
    std::uint64_t idle_us = 0;  // --idle: no key for this long ends the run (0: never)
    bool idle_given = false;    // --idle was on the line (else a door takes its own default)
    bool help = false;
    bool version = false;
    std::string door;  // --door DROPFILE: run as a board's door
    std::string spool;  // --spool DIR: a door session's directory is made there
    Charset charset = Charset::automatic;  // --charset: a door's caller's character set
    bool charset_given = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the line was understood
};

ParseResult parse(int argc, const char* const* argv);

// The text of --help: usage, the options, the keys and the exit statuses.
const char* help_text();
const char* version_text();
// The table the line is read by (for the man page's check).
std::span<const cli::OptionRow> option_table();

// Parses, and handles --help, --version and usage errors (the usage on stderr, status 2) itself.
Options parse_or_exit(int argc, const char* const* argv);

// Whether this build has the window host.
extern const bool window_built;

}  // namespace telvo::options
