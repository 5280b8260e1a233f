#include "cli/options.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/option_table.hpp"

namespace telvo::options {

#ifdef TELVO_WITH_WINDOW
const bool window_built = true;
#else
const bool window_built = false;
#endif

namespace {

constexpr const char usage_line[] =
    "Usage: telvo-appgen [--terminal | --window | --plain] [--still] [--fullscreen] [--aspect=4:3|square]\n"
    "                    [--colours=truecolor|256|16] [--idle=MINUTES]\n"
    "       telvo-appgen --door=DROPFILE [--spool=DIR] [--idle=MINUTES]\n"
    "                    [--charset=cp437|utf-8|auto]\n"
    "       telvo-appgen -h | --help | --version\n";

constexpr const char help_intro[] =
    "Apply to join TeLVO: pick a role in the carousel, fill in its form on the screen, and save it\n"
    "as a 2,000-byte application file in the current directory.\n";

namespace id {
enum : int { terminal, window, plain, still, fullscreen, aspect, colours, idle, door, spool, charset, help, version };
}

// The options, once: the parser, --help and the man page's check read this table.
constexpr cli::OptionRow table[] = {
    {"terminal", 0, nullptr, id::terminal, "run full screen in the terminal (the default when standard output is one)"},
    {"window", 0, nullptr, id::window,
     "run in a VGA text-mode window of its own (the default without a terminal\n"
     "when a display is available)"},
    {"plain", 0, nullptr, id::plain,
     "apply in plain lines of text on standard input and output: each question\n"
     "one line, each answer the line typed after it, nothing redrawn and no\n"
     "escape sequence (for a screen reader, a braille display or a dumb\n"
     "terminal; chosen by itself when TERM is dumb)"},
    {"still", 0, nullptr, id::still,
     "the same screens without motion: no fade, pulse, slides or bounce, the\n"
     "ticker still"},
    {"fullscreen", 0, nullptr, id::fullscreen, "start the window full screen (Alt-Enter toggles it)"},
    {"aspect", 0, "ASPECT", id::aspect,
     "the window's picture: 4:3 (the default, as a VGA monitor showed it) or\n"
     "square (square pixels at an integer scale)"},
    {"colours", 0, "MODE", id::colours,
     "the terminal's colours: truecolor, 256 or 16, in place of what TERM and\n"
     "COLORTERM say"},
    {"colors", 0, "MODE", id::colours, nullptr},
    {"idle", 0, "MINUTES", id::idle,
     "end as a hang-up does (status 129, nothing saved) after MINUTES\n"
     "without a key; a decimal number such as 15 or 0.5 (0, the default:\n"
     "no limit; with --door, 10)"},
    {"door", 0, "DROPFILE", id::door,
     "run as a board's door for the caller the drop file names (door32.sys,\n"
     "door.sys or dorinfoN.def): over its telnet socket or standard I/O, in\n"
     "ANSI with code page 437, within the caller's time left"},
    {"spool", 0, "DIR", id::spool,
     "with --door: save in a new directory of the session's own under DIR,\n"
     "logged in DIR/sessions.log (without it, the current directory)"},
    {"charset", 0, "CHARSET", id::charset,
     "with --door: the caller's character set, cp437 or utf-8, or auto (the\n"
     "default: the terminal type, then a probe of the caller's terminal)"},
    {"help", 'h', nullptr, id::help, "show this help and exit"},
    {"version", 0, nullptr, id::version, "show the version and exit"},
};

constexpr const char help_end[] =
    "\n"
    "Keys:\n"
    "  Left, Right       previous or next role in the carousel\n"
    "  Enter             open the role's form; on Exit, the exit screen\n"
    "  typing            goes into the field under the cursor; Backspace erases\n"
    "  Enter, Down, Up   next or previous field; after the last, the save prompt\n"
    "  Escape            abandon the form; at the save prompt, back to the last field\n"
    "  Y, N              save or discard at the save prompt\n"
    "  Ctrl-C            end at once (Ctrl-Z suspends in a terminal)\n"
    "\n"
    "Exit status:\n"
    "  0    after the exit screen, or a door's caller's time ran out\n"
    "  1    the application file could not be written (with --door: or the spool\n"
    "       could not take the session)\n"
    "  2    a usage error, no terminal (or display) to run in, or a drop file refused\n"
    "  129  the terminal or the caller's connection hung up, or --idle's minutes passed\n"
    "       without a key\n"
    "  130  ended by Ctrl-C, or the window was closed\n"
    "  128+N  ended by signal N (a door exits with the status)\n";

// A number of minutes, "15" or "0.5": up to six digits, then up to six after a point; more than
// none in all. In microseconds, the fraction rounded down.
bool parse_minutes(std::string_view text, std::uint64_t& out_us) {
    constexpr std::uint64_t minute_us = 60'000'000;
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.size() > 6 || fraction.size() > 6 || (whole.empty() && fraction.empty())) return false;
    std::uint64_t minutes = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return false;
        minutes = minutes * 10 + static_cast<std::uint64_t>(c - '0');
    }
    std::uint64_t part = 0;
    std::uint64_t scale = 1;
    for (const char c : fraction) {
        if (c < '0' || c > '9') return false;
        part = part * 10 + static_cast<std::uint64_t>(c - '0');
        scale *= 10;
    }
    out_us = minutes * minute_us + part * minute_us / scale;
    return true;
}

bool parse_value(int which, std::string_view value, Options& options, std::string& error) {
    if (which == id::idle) {
        options.idle_given = true;
        if (!parse_minutes(value, options.idle_us)) {
            error = "--idle takes a number of minutes, such as 15 or 0.5, not '" + std::string(value) + "'";
            return false;
        }
        return true;
    }
    if (which == id::door || which == id::spool) {
        if (value.empty()) {
            error = std::string("option '--") + (which == id::door ? "door" : "spool") + "' needs a value";
            return false;
        }
        (which == id::door ? options.door : options.spool) = std::string(value);
        return true;
    }
    if (which == id::charset) {
        options.charset_given = true;
        if (value == "cp437") {
            options.charset = Charset::cp437;
        } else if (value == "utf-8" || value == "utf8") {
            options.charset = Charset::utf8;
        } else if (value == "auto") {
            options.charset = Charset::automatic;
        } else {
            error = "--charset takes cp437, utf-8 or auto, not '" + std::string(value) + "'";
            return false;
        }
        return true;
    }
    if (which == id::aspect) {
        if (value == "4:3") {
            options.aspect = Aspect::four_by_three;
        } else if (value == "square") {
            options.aspect = Aspect::square;
        } else {
            error = "--aspect takes 4:3 or square, not '" + std::string(value) + "'";
            return false;
        }
        return true;
    }
    if (value == "truecolor" || value == "24bit") {
        options.colours = Colours::truecolor;
    } else if (value == "256") {
        options.colours = Colours::palette256;
    } else if (value == "16") {
        options.colours = Colours::ansi16;
    } else {
        error = "--colours takes truecolor, 256 or 16, not '" + std::string(value) + "'";
        return false;
    }
    return true;
}

}  // namespace

const char* help_text() {
    static const std::string text =
        std::string(usage_line) + "\n" + help_intro + "\nOptions:\n" + cli::options_help(table) + help_end;
    return text.c_str();
}

const char* version_text() { return "telvo-appgen " TELVO_VERSION "\n"; }

std::span<const cli::OptionRow> option_table() { return table; }

ParseResult parse(int argc, const char* const* argv) {
    ParseResult result;
    Options& o = result.options;
    const cli::ParsedLine line = cli::parse_line(table, argc, argv);
    if (!line.error.empty()) {
        result.error = line.error;
        return result;
    }
    bool host_given = false;
    for (const cli::GivenOption& given : line.items) {
        switch (given.id) {
        case cli::operand: result.error = "unrecognised argument '" + given.value + "'"; return result;
        case id::terminal:
        case id::window:
        case id::plain: {
            const HostChoice choice = given.id == id::terminal ? HostChoice::terminal
                                      : given.id == id::window ? HostChoice::window
                                                               : HostChoice::plain;
            if (host_given && o.host != choice) {
                result.error = "--terminal, --window and --plain exclude each other";
                return result;
            }
            o.host = choice;
            host_given = true;
            break;
        }
        case id::fullscreen: o.fullscreen = true; break;
        case id::still: o.still = true; break;
        case id::help: o.help = true; break;
        case id::version: o.version = true; break;
        default:
            if (!parse_value(given.id, given.value, o, result.error)) return result;
        }
    }
    if (!o.spool.empty() && o.door.empty()) result.error = "--spool goes with --door";
    if (o.charset_given && o.door.empty()) result.error = "--charset goes with --door";
    if (!o.door.empty() && o.host == HostChoice::window) result.error = "--door and --window exclude each other";
    return result;
}

Options parse_or_exit(int argc, const char* const* argv) {
    const ParseResult result = parse(argc, argv);
    if (!result.error.empty()) {
        std::fprintf(stderr, "telvo-appgen: %s\n%s", result.error.c_str(), usage_line);
        std::fputs("Try 'telvo-appgen --help' for more.\n", stderr);
        std::exit(2);
    }
    if (result.options.help) {
        std::fputs(help_text(), stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (result.options.version) {
        std::fputs(version_text(), stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    return result.options;
}

}  // namespace telvo::options
