// telvo-apps' commands: list, show, fields, export, collect and summary, a file each, over the reader of
// applications (apps/reader/) and the walk of the files named (catalogue.hpp). The command line
// (command_line.cpp) fills an Arguments from its table of options and calls one of them.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "apps/catalogue.hpp"
#include "apps/reader/application.hpp"
#include "apps/text_formats.hpp"
#include "cli/option_table.hpp"

namespace telvo::apps {

// The statuses: 0 every file read, 1 a file refused (or an output not written), 2 a usage error.
inline constexpr int status_ok = 0;
inline constexpr int status_refused = 1;
inline constexpr int status_usage = 2;

// The name in front of every message.
inline constexpr const char program_name[] = "telvo-apps";

enum class Command { none, list, show, fields, export_pages, collect, summary };
enum class Format { text, csv, json };

// The line as the commands take it; what each command accepts is checked before it runs.
struct Arguments {
    Command command = Command::none;
    Format format = Format::text;  // --csv, --json
    bool long_table = false;  // --long
    bool window = false;  // --window
    bool plain = false;  // --plain
    bool force = false;  // --force
    CsvCells cells = CsvCells::guarded;  // --raw
    bool bom = false;  // --bom
    bool quiet = false;  // --quiet
    Filter filter;  // --role, --since, --until
    SortKey sort = SortKey::time;  // --sort
    std::string to;  // --to
    std::string out;  // --out
    std::string into;  // --into
    std::vector<std::string> paths;  // the operands after the command
};

const char* help_text();
const char* version_text();
// The table the line is read by (for the man page's check).
std::span<const cli::OptionRow> option_table();

// Runs the command line (argv[0] is the program) and returns the exit status. `show` on a
// terminal takes it and ends the process itself.
int run(int argc, const char* const* argv);

int list_command(const Arguments& arguments);  // list.cpp
int show_command(const Arguments& arguments);  // show.cpp
int fields_command(const Arguments& arguments);  // fields.cpp
int export_command(const Arguments& arguments);  // export.cpp
int collect_command(const Arguments& arguments);  // collect.cpp
int summary_command(const Arguments& arguments);  // summary.cpp

// The pages `show` shows, full screen on the terminal or in the VGA window; each returns only
// when it could not start (status 2, with its line written).
struct ShownApplication {
    std::string path;
    int role;
    std::time_t saved;
    long saved_ns;
    std::array<std::uint8_t, application_bytes> bytes;
};
using ShowList = std::vector<ShownApplication>;  // in the order given
[[noreturn]] void show_on_terminal(const ShowList& list, int status);
// Whether this build has the VGA window; show_in_window returns status 2 where it has not.
extern const bool window_built;
int show_in_window(const ShowList& list, int status);

}  // namespace telvo::apps
