// telvo-apps' command line: its table of options, the help written from it, and what each
// command accepts. A new option is a row of the table, a field of Arguments and a case below.
#include <strings.h>

#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "apps/commands.hpp"
#include "cli/option_table.hpp"
#include "host/records/utc_time.hpp"

namespace telvo::apps {

namespace {

constexpr const char usage_text[] =
    "Usage: telvo-apps list [--csv [--raw] [--bom] | --json] [FILTER] [--sort KEY] [PATH...]\n"
    "       telvo-apps show [--window | --plain] [FILTER] [--sort KEY] FILE...\n"
    "       telvo-apps fields [--csv [--out DIR | --long] [--raw] [--bom] | --json] [FILTER] FILE...\n"
    "       telvo-apps export --to png|ans|bin [--out DIR] [--force] [FILTER] FILE...\n"
    "       telvo-apps collect --into DIR [--quiet] [--bom] SPOOL...\n"
    "       telvo-apps summary [--csv | --json] [FILTER] [PATH...]\n"
    "       telvo-apps -h | --help | --version\n"
    "FILTER: [--role ROLE]... [--since TIME] [--until TIME]\n";

constexpr const char help_intro[] =
    "Read the application files that telvo-appgen saves: list them, show each page as the applicant\n"
    "saw it, pull the answers out, export the page as art, and collect them out of a spool.\n"
    "A FILE or PATH may be a directory: it is searched to the bottom for files named *.app, hidden\n"
    "files (a save in progress) skipped, symbolic links never followed, anything else passed over.\n"
    "A file is an application when its 2,000 bytes are the page of one of the seven forms; a file\n"
    "named on the line is read whatever its name.\n"
    "\n"
    "Commands:\n"
    "  list              one row per application: file, role, handle, real name, the time saved\n"
    "                    (UTC), and the connection's time and client from an SSH spool's\n"
    "                    sessions.log or from collect's index.csv; the current directory by default\n"
    "  show              the pages full screen in the terminal (Left/Right, PgUp/PgDn: previous or\n"
    "                    next file; Escape or q: quit); as ANSI art when output is not a terminal\n"
    "  fields            every field of the form as label and value\n"
    "  export            the page as a 720 x 400 PNG, .ans art or 80 x 25 BinaryText .bin\n"
    "  collect           copies every application that is new into DIR/<role>/ and keeps\n"
    "                    DIR/index.csv up to date\n"
    "  summary           the number of applications of each role and of each day (UTC)\n"
    "\n"
    "CSV is written for spreadsheets: a cell that begins with = + - @, a tab, a CR or an apostrophe\n"
    "gets one apostrophe in front, so that no cell is run as a formula (telvo-apps takes it off again\n"
    "when it reads index.csv); --raw writes the values as they are, for programs.\n";

constexpr const char help_end[] =
    "\n"
    "Exit status:\n"
    "  0    every file was read (and every output written)\n"
    "  1    a file was refused (one line on standard error for each), or an output not written\n"
    "  2    a usage error, or no terminal (or display) to show on\n";

namespace id {
enum : int { csv, json, raw, bom, long_table, out, to, force, into, quiet, role, since, until, sort, window, plain, help, version };
}

// The options, once: the parser, --help and the man page's check read this table.
constexpr cli::OptionRow table[] = {
    {"csv", 0, nullptr, id::csv, "list, fields, summary: CSV (fields: a column per field of the role)"},
    {"json", 0, nullptr, id::json, "list, fields, summary: JSON"},
    {"raw", 0, nullptr, id::raw, "list --csv, fields --csv: the values untouched, no apostrophe in front"},
    {"bom", 0, nullptr, id::bom, "list, fields --csv, collect's new index.csv: the UTF-8 byte-order mark first"},
    {"long", 0, nullptr, id::long_table,
     "fields --csv: one table of file, role, saved, connected, client, field and\n"
     "value"},
    {"out", 0, "DIR", id::out,
     "fields --csv: one CSV per role in DIR; export: where the files go (the\n"
     "current directory by default); made if missing"},
    {"to", 0, "FORMAT", id::to, "export: png, ans or bin"},
    {"force", 0, nullptr, id::force, "export: replace a file that exists"},
    {"into", 0, "DIR", id::into, "collect: the directory the applications are gathered in (made if missing)"},
    {"quiet", 'q', nullptr, id::quiet, "collect: nothing on standard output; errors still on standard error"},
    {"role", 0, "ROLE", id::role, "only the applications of ROLE (Artist, Lit, ...; again for more roles)"},
    {"since", 0, "TIME", id::since,
     "only those saved at TIME or later (UTC: 2026-12-22, 2026-12-22T12:00 or\n"
     "2026-12-22T12:00:00)"},
    {"until", 0, "TIME", id::until, "only those saved at TIME or earlier (a day or minute: to its end)"},
    {"sort", 0, "KEY", id::sort, "list, show: by time saved (the default), name (the file's path) or role"},
    {"window", 0, nullptr, id::window, "show: in the VGA window"},
    {"plain", 0, nullptr, id::plain, "show: the 25 lines of text alone, without colours"},
    {"help", 'h', nullptr, id::help, "show this help and exit"},
    {"version", 0, nullptr, id::version, "show the version and exit"},
};

struct CommandName {
    const char* word;
    Command command;
};
constexpr CommandName commands[] = {{"list", Command::list},
                                    {"show", Command::show},
                                    {"fields", Command::fields},
                                    {"export", Command::export_pages},
                                    {"collect", Command::collect},
                                    {"summary", Command::summary}};

int usage_error(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n%s", program_name, what.c_str(), usage_text);
    return status_usage;
}

// What each command accepts; the message of the first thing it does not, or empty.
std::string misfit(Arguments& arguments) {
    const Command c = arguments.command;
    if (c == Command::none) return "no command given";
    if (arguments.format != Format::text && c != Command::list && c != Command::fields && c != Command::summary)
        return "--csv and --json are for list, fields and summary";
    const bool csv_of_values = (c == Command::list || c == Command::fields) && arguments.format == Format::csv;
    if (arguments.cells == CsvCells::raw && !csv_of_values) return "--raw is for list --csv and fields --csv";
    if (arguments.bom && !csv_of_values && c != Command::collect) return "--bom is for list --csv, fields --csv and collect";
    if (arguments.quiet && c != Command::collect) return "--quiet is for collect";
    const bool filtered = arguments.filter.roles != 0 || arguments.filter.has_since || arguments.filter.has_until;
    if (filtered && c == Command::collect) return "--role, --since and --until are not for collect";
    if (arguments.sort != SortKey::time && c != Command::list && c != Command::show)
        return "--sort is for list and show";
    if (arguments.filter.has_since && arguments.filter.has_until && arguments.filter.since > arguments.filter.until)
        return "--since is later than --until";
    if (arguments.long_table && !(c == Command::fields && arguments.format == Format::csv))
        return "--long is for fields --csv";
    if ((arguments.window || arguments.plain) && c != Command::show) return "--window and --plain are for show";
    if (arguments.window && arguments.plain) return "--window and --plain do not go together";
    if (!arguments.to.empty() && c != Command::export_pages) return "--to is for export";
    if (arguments.force && c != Command::export_pages) return "--force is for export";
    if (!arguments.into.empty() && c != Command::collect) return "--into is for collect";
    if (!arguments.out.empty() && c != Command::export_pages &&
        !(c == Command::fields && arguments.format == Format::csv))
        return "--out is for export and fields --csv";
    if (!arguments.out.empty() && arguments.long_table) return "--out and --long do not go together";
    if (c == Command::export_pages && arguments.to != "png" && arguments.to != "ans" && arguments.to != "bin")
        return arguments.to.empty() ? "export needs --to png, ans or bin" : "--to takes png, ans or bin";
    if (c == Command::collect && arguments.into.empty()) return "collect needs --into DIR";
    if ((c == Command::list || c == Command::summary) && arguments.paths.empty()) arguments.paths.emplace_back(".");
    if (arguments.paths.empty()) return "no file given";
    return {};
}

// Reads the line into `arguments`; false with `status` set when the run ends here (--help,
// --version, or a usage error, written).
bool parse(int argc, const char* const* argv, Arguments& arguments, int& status) {
    const cli::ParsedLine line = cli::parse_line(table, argc, argv);
    if (!line.error.empty()) {
        status = usage_error(line.error);
        return false;
    }
    for (const cli::GivenOption& given : line.items) {
        switch (given.id) {
        case cli::operand:
            if (arguments.command != Command::none) {
                arguments.paths.push_back(given.value);
                break;
            }
            for (const CommandName& name : commands)
                if (given.value == name.word) arguments.command = name.command;
            if (arguments.command == Command::none) {
                status = usage_error("no command \"" + given.value + "\"");
                return false;
            }
            break;
        case id::help:
            std::fputs(help_text(), stdout);
            status = status_ok;
            return false;
        case id::version:
            std::fputs(version_text(), stdout);
            status = status_ok;
            return false;
        case id::csv: arguments.format = Format::csv; break;
        case id::json: arguments.format = Format::json; break;
        case id::long_table: arguments.long_table = true; break;
        case id::window: arguments.window = true; break;
        case id::plain: arguments.plain = true; break;
        case id::force: arguments.force = true; break;
        case id::raw: arguments.cells = CsvCells::raw; break;
        case id::bom: arguments.bom = true; break;
        case id::quiet: arguments.quiet = true; break;
        case id::role: {
            int role = -1;
            for (int r = 0; r < 7; ++r)
                if (strcasecmp(given.value.c_str(), role_name(r)) == 0) role = r;
            if (role < 0) {
                status = usage_error("no role \"" + given.value +
                                     "\" (Artist, Lit, Coder, Musician, Courier, Distro or Request)");
                return false;
            }
            arguments.filter.roles |= 1U << role;
            break;
        }
        case id::since:
        case id::until: {
            std::time_t first = 0, last = 0;
            if (!records::parse_utc(given.value, first, last)) {
                status = usage_error("option '" + given.written + "': \"" + given.value +
                                     "\" is no time (2026-12-22, 2026-12-22T12:00 or 2026-12-22T12:00:00, UTC)");
                return false;
            }
            if (given.id == id::since) {
                arguments.filter.has_since = true;
                arguments.filter.since = first;
            } else {
                arguments.filter.has_until = true;
                arguments.filter.until = last;
            }
            break;
        }
        case id::sort:
            if (given.value == "time") arguments.sort = SortKey::time;
            else if (given.value == "name") arguments.sort = SortKey::name;
            else if (given.value == "role") arguments.sort = SortKey::role;
            else {
                status = usage_error("--sort takes time, name or role");
                return false;
            }
            break;
        default: {
            std::string& value = given.id == id::to    ? arguments.to
                                 : given.id == id::out ? arguments.out
                                                       : arguments.into;
            if (given.value.empty()) {
                status = usage_error("option '" + given.written + "' needs a value");
                return false;
            }
            value = given.value;
        }
        }
    }
    if (const std::string what = misfit(arguments); !what.empty()) {
        status = usage_error(what);
        return false;
    }
    return true;
}

}  // namespace

std::span<const cli::OptionRow> option_table() { return table; }

const char* help_text() {
    static const std::string text =
        std::string(usage_text) + "\n" + help_intro + "\nOptions:\n" + cli::options_help(table) + help_end;
    return text.c_str();
}

const char* version_text() { return "telvo-apps " TELVO_VERSION "\n"; }

int run(int argc, const char* const* argv) {
    Arguments arguments;
    int status = status_ok;
    if (!parse(argc, argv, arguments, status)) return status;
    switch (arguments.command) {
    case Command::list: return list_command(arguments);
    case Command::show: return show_command(arguments);
    case Command::fields: return fields_command(arguments);
    case Command::export_pages: return export_command(arguments);
    case Command::collect: return collect_command(arguments);
    case Command::summary: return summary_command(arguments);
    case Command::none: break;
    }
    return status_usage;
}

}  // namespace telvo::apps
