/*
 * Turns the command line into an Arguments record and runs the one command it names. parse does
 * all the checking of options before any file is touched, so the command functions rely on valid
 * combinations. Each of them walks the paths through a Catalogue, whose callback turns a Found
 * into rows, answers, pictures or pages. Refused files and failed output do not stop a walk; they
 * are remembered and decide the exit status at the end. The small CSV, JSON and width helpers are
 * shared by list and fields.
 */
#include "apps/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "apps/application.hpp"
#include "apps/catalogue.hpp"
#include "apps/output_files.hpp"
#include "apps/pictures.hpp"
#include "assets/forms.hpp"

namespace telvo::apps {

namespace {

// Stands in front of every message here and is passed on to Catalogue and collect_command, so that
// all lines on standard error begin alike.
constexpr const char program[] = "telvo-apps";

// Written after each usage error and also at the head of the help. The option rules themselves are
// in parse, so a change there needs one here and in help_body.
constexpr const char usage_text[] =
    "Usage: telvo-apps list [--csv | --json] [PATH...]\n"
    "       telvo-apps show [--window | --plain] FILE...\n"
    "       telvo-apps fields [--csv [--out DIR | --long] | --json] FILE...\n"
    "       telvo-apps export --to png|ans|bin [--out DIR] [--force] FILE...\n"
    "       telvo-apps collect --into DIR SPOOL...\n"
    "       telvo-apps --help | --version\n";

constexpr const char help_body[] =
    "Read the application files that telvo-appgen saves: list them, show each page as the applicant\n"
    "saw it, pull the answers out, export the page as art, and collect them out of a spool.\n"
    "A FILE or PATH may be a directory: it is searched to the bottom, hidden files (a save in\n"
    "progress) skipped, symbolic links never followed. A file is an application when its 2,000\n"
    "bytes are the page of one of the seven forms; its name does not matter.\n"
    "\n"
    "Commands:\n"
    "  list              one row per application: file, role, handle, real name, the time saved\n"
    "                    (UTC), and the connection's time and client from an SSH spool's\n"
    "                    sessions.log; sorted by time; the current directory by default\n"
    "  show              the page full screen in the terminal (Left/Right, PgUp/PgDn: previous or\n"
    "                    next file; Escape or q: quit); as ANSI art when output is not a terminal\n"
    "  fields            every field of the form as label and value\n"
    "  export            the page as a 720 x 400 PNG, .ans art or 80 x 25 BinaryText .bin\n"
    "  collect           copies every application that is new into DIR/<role>/ and keeps\n"
    "                    DIR/index.csv up to date\n"
    "\n"
    "Options:\n"
    "  --csv             list, fields: CSV (fields: a column per field of the role)\n"
    "  --json            list, fields: JSON\n"
    "  --long            fields --csv: one table of file, role, field and value\n"
    "  --out=DIR         fields --csv: one CSV per role in DIR; export: where the files go (the\n"
    "                    current directory by default)\n"
    "  --to=FORMAT       export: png, ans or bin\n"
    "  --force           export: replace a file that exists\n"
    "  --into=DIR        collect: the directory the applications are gathered in\n"
    "  --window          show: in the VGA window\n"
    "  --plain           show: the 25 lines of text alone, without colours\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    every file was read (and every output written)\n"
    "  1    a file was refused (one line on standard error for each), or an output not written\n"
    "  2    a usage error, or no terminal (or display) to show on\n";

// `none` lasts until the first plain word has been read; parse never succeeds with it.
enum class Command { none, list, show, fields, export_pages, collect };
enum class Format { text, csv, json };

// An empty `to`, `out` or `into` means that the option was not given. This works because parse
// refuses an empty value for them.
struct Arguments {
    Command command = Command::none;
    Format format = Format::text;
    bool long_table = false;
    bool window = false;
    bool plain = false;
    bool force = false;
    std::string to;
    std::string out;
    std::string into;
    std::vector<std::string> paths;
};

// Returns the status so that a caller can report and set it in one statement.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n%s", program, what.c_str(), usage_text);
    return status_usage;
}

// Parses the line; a usage error is written and gives status_usage in `status`.
bool parse(int argc, const char* const* argv, Arguments& arguments, int& status) {
    // Set by "--": from then on every word is plain, so a file called "-x.app" can be named.
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // The first plain word is the command wherever it stands, so "--csv list a" and "list
        // --csv a" mean the same. All later plain words are paths. A single "-" counts as plain
        // too.
        if (options_end || word.size() < 2 || word[0] != '-' || word == "-") {
            if (arguments.command == Command::none) {
                if (word == "list")
                    arguments.command = Command::list;
                else if (word == "show")
                    arguments.command = Command::show;
                else if (word == "fields")
                    arguments.command = Command::fields;
                else if (word == "export")
                    arguments.command = Command::export_pages;
                else if (word == "collect")
                    arguments.command = Command::collect;
                else {
                    status = usage_error("no command \"" + std::string(word) + "\"");
                    return false;
                }
            } else {
                arguments.paths.emplace_back(word);
            }
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        std::string name(word);
        std::string value;
        bool has_value = false;
        // Split at the first equals sign only: "--out=a=b" gives the name "--out" and the value
        // "a=b".
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            has_value = true;
        }
        // The value comes from behind the equals sign or else from the next word, which is used up
        // by moving `i` on. That word is taken whatever it looks like, so "--out --force" names a
        // directory "--force". A missing or empty value gives false.
        auto take_value = [&](std::string& into) {
            if (!has_value) {
                if (i + 1 >= argc) return false;
                value = argv[++i];
            }
            into = value;
            return !into.empty();
        };
        // The flag is set even when a value was wrongly attached, which does no harm since the
        // false result ends the parse.
        auto flag = [&](bool& into) {
            into = true;
            return !has_value;
        };
        bool understood = true;
        // Help and version are answered on the spot and the words after them are not looked at.
        // False with status_ok makes run stop there with success.
        if (name == "--help") {
            std::fputs(help_text(), stdout);
            status = status_ok;
            return false;
        } else if (name == "--version") {
            std::fputs(version_text(), stdout);
            status = status_ok;
            return false;
        } else if (name == "--csv") {
            // --csv and --json share one field, so the last one given decides.
            understood = !has_value;
            arguments.format = Format::csv;
        } else if (name == "--json") {
            understood = !has_value;
            arguments.format = Format::json;
        } else if (name == "--long") {
            understood = flag(arguments.long_table);
        } else if (name == "--window") {
            understood = flag(arguments.window);
        } else if (name == "--plain") {
            understood = flag(arguments.plain);
        } else if (name == "--force") {
            understood = flag(arguments.force);
        } else if (name == "--to") {
            understood = take_value(arguments.to);
        } else if (name == "--out") {
            understood = take_value(arguments.out);
        } else if (name == "--into") {
            understood = take_value(arguments.into);
        } else {
            status = usage_error("unknown option " + name);
            return false;
        }
        if (!understood) {
            status = usage_error(has_value || name == "--csv" || name == "--json" || name == "--long" ||
                                         name == "--window" || name == "--plain" || name == "--force"
                                     ? "option " + name + " takes no value here"
                                     : "option " + name + " needs a value");
            return false;
        }
    }
    // The checks below wait until the whole line is read, because options may come before the
    // command they belong to.
    if (arguments.command == Command::none) {
        status = usage_error("no command given");
        return false;
    }
    // What each command accepts.
    const Command c = arguments.command;
    // Gives false so that each rule can report and leave parse in a single return.
    auto refuse = [&](const char* what) {
        status = usage_error(what);
        return false;
    };
    if (arguments.format != Format::text && c != Command::list && c != Command::fields)
        return refuse("--csv and --json are for list and fields");
    if (arguments.long_table && !(c == Command::fields && arguments.format == Format::csv))
        return refuse("--long is for fields --csv");
    if ((arguments.window || arguments.plain) && c != Command::show) return refuse("--window and --plain are for show");
    if (arguments.window && arguments.plain) return refuse("--window and --plain do not go together");
    if (!arguments.to.empty() && c != Command::export_pages) return refuse("--to is for export");
    if (arguments.force && c != Command::export_pages) return refuse("--force is for export");
    if (!arguments.into.empty() && c != Command::collect) return refuse("--into is for collect");
    if (!arguments.out.empty() && c != Command::export_pages &&
        !(c == Command::fields && arguments.format == Format::csv))
        return refuse("--out is for export and fields --csv");
    // The rule above has already limited --out to export and fields --csv, so this concerns only
    // the two layouts of the CSV: a file per role or one long table.
    if (!arguments.out.empty() && arguments.long_table) return refuse("--out and --long do not go together");
    // After this, `to` is exactly one of the three names for an export; export_command uses it
    // unchecked, also as the file extension.
    if (c == Command::export_pages && arguments.to != "png" && arguments.to != "ans" && arguments.to != "bin")
        return refuse(arguments.to.empty() ? "export needs --to png, ans or bin" : "--to takes png, ans or bin");
    if (c == Command::collect && arguments.into.empty()) return refuse("collect needs --into DIR");
    // Must come before the test for missing paths, which would otherwise refuse a bare "list".
    if (c == Command::list && arguments.paths.empty()) arguments.paths.emplace_back(".");
    if (arguments.paths.empty()) return refuse("no file given");
    return true;
}

// --- text formats -----------------------------------------------------------------------------

std::string csv_field(const std::string& text) {
    // Besides commas, quotes and line ends, a blank at either end calls for quotes, since some
    // readers trim bare fields. The empty test comes first because front and back need at least
    // one character.
    if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || text.front() != ' ') &&
        (text.empty() || text.back() != ' '))
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside is doubled: the text a "b" becomes "a ""b""".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void csv_row(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_field(fields[i]);
    }
    // Rows end in CR LF, the line end of the common CSV format, on every platform.
    out += "\r\n";
}

// Escapes quotes, backslashes and control characters; bytes from 0x80 up go through as they are,
// so UTF-8 text stays UTF-8.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed, and a byte of a UTF-8 sequence would then be negative and pass
        // for a control character.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Columns are counted in characters, not bytes.
std::size_t display_width(const std::string& text) {
    // Counts every byte except UTF-8 continuation bytes, whose top bits are 10. An e with an acute
    // accent is 0xC3 0xA9: the first counts, the second does not, so the width is 1.
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// A path as a message or a table shows it: the terminal's controls are not passed through.
std::string shown_path(const std::string& path) {
    // For people's eyes only: CSV and JSON carry the real path, so that a program reading them can
    // open the file.
    std::string out;
    for (const char c : path) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out;
}

bool write_all(std::FILE* stream, const std::string& text) {
    // stdio buffers the text, so a full disk or closed pipe may show only at a later write or at
    // fflush. Callers therefore check the flush as well.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

// --- the rows of list -------------------------------------------------------------------------

struct Row {
    std::string path;
    int role;
    std::string handle;
    std::string real_name;
    std::time_t saved;
    long saved_ns;
    std::string connected;
    std::string client;
};

// Field 0 is the handle in every role. The real name stays empty where the form has no such field,
// and the connection's two fields where there is no connection.
Row row_of(const Found& found) {
    Row row{found.path, found.role, field_value(found.role, 0, found.bytes), {}, found.saved, found.saved_ns, {}, {}};
    if (const int real = real_name_field(found.role); real >= 0)
        row.real_name = field_value(found.role, real, found.bytes);
    if (found.connection != nullptr) {
        row.connected = found.connection->time;
        row.client = found.connection->client;
    }
    return row;
}

// Seconds first, then nanoseconds, then the path, so files saved at the same moment still come in
// a fixed order. A file listed twice is equal in all three and keeps its walk order.
void sort_by_time(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.saved != b.saved) return a.saved < b.saved;
        if (a.saved_ns != b.saved_ns) return a.saved_ns < b.saved_ns;
        return a.path < b.path;
    });
}

// The order must match list_fields: JSON takes its keys from here by position, and the rule for
// null counts on connected and client being 5 and 6.
const std::vector<std::string> list_header = {"file", "role", "handle", "real name", "saved", "connected", "client"};

std::vector<std::string> list_fields(const Row& row) {
    return {row.path, role_name(row.role), row.handle, row.real_name, utc_time(row.saved), row.connected, row.client};
}

int list_command(const Arguments& arguments) {
    Catalogue catalogue(program);
    std::vector<Row> rows;
    // Nothing is written until the walk is over, since sorting and the column widths need all the
    // rows.
    catalogue.walk(arguments.paths, [&](const Found& found) { rows.push_back(row_of(found)); });
    sort_by_time(rows);
    // Written row by row through stdio's buffer: the rows are the only copy in memory.
    bool written = true;
    std::string out;
    auto emit = [&] {
        // The write stands before && so that it is attempted even after an earlier failure, and
        // `written` never turns true again.
        written = write_all(stdout, out) && written;
        out.clear();
    };
    if (arguments.format == Format::csv) {
        csv_row(out, list_header);
        for (const Row& row : rows) {
            csv_row(out, list_fields(row));
            emit();
        }
    } else if (arguments.format == Format::json) {
        out += "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<std::string> fields = list_fields(rows[i]);
            // The separator goes before each object but the first, which avoids a trailing comma
            // that JSON does not allow.
            out += i == 0 ? "\n  {" : ",\n  {";
            for (std::size_t k = 0; k < fields.size(); ++k) {
                if (k > 0) out += ", ";
                out += json_string(list_header[k]) + ": ";
                // An unknown connection time or client is null; an empty handle or real name is an
                // answer left blank and stays an empty string.
                out += fields[k].empty() && k >= 5 ? std::string("null") : json_string(fields[k]);
            }
            out += "}";
            emit();
        }
        out += rows.empty() ? "]\n" : "\n]\n";
    } else {
        const std::vector<std::string> heading = {"FILE",  "ROLE",      "HANDLE", "REAL NAME",
                                                  "SAVED", "CONNECTED", "CLIENT"};
        // The text table alone changes the fields: the path loses its control characters and an
        // empty field becomes "-", so that no column looks missing.
        auto shown_fields = [](const Row& row) {
            std::vector<std::string> fields = list_fields(row);
            fields[0] = shown_path(fields[0]);
            for (std::string& field : fields)
                if (field.empty()) field = "-";
            return fields;
        };
        // Each column is as wide as its widest entry, the heading included, so every row is
        // measured before the first line is written.
        std::vector<std::size_t> widths(heading.size(), 0);
        auto measure = [&](const std::vector<std::string>& fields) {
            for (std::size_t k = 0; k < fields.size(); ++k) widths[k] = std::max(widths[k], display_width(fields[k]));
        };
        measure(heading);
        for (const Row& row : rows) measure(shown_fields(row));
        auto line = [&](const std::vector<std::string>& fields) {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                out += fields[k];
                // Pads to the column width plus two blanks: in a column 6 wide, "Ab" is followed
                // by 6 - 2 + 2 = 6 blanks. The last column is not padded.
                if (k + 1 < fields.size()) out.append(widths[k] - display_width(fields[k]) + 2, ' ');
            }
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += "\n";
            emit();
        };
        line(heading);
        for (const Row& row : rows) line(shown_fields(row));
    }
    // Writes what no row has carried out: the closing bracket of the JSON, or the CSV header when
    // there are no rows.
    emit();
    written = std::fflush(stdout) == 0 && written;
    if (!written) std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(errno));
    return catalogue.refused() || !written ? status_refused : status_ok;
}

// --- fields ---------------------------------------------------------------------------------

struct Answers {
    std::string path;
    int role;
    std::vector<std::string> values;
};

Answers answers_of(const Found& found) {
    Answers answers{found.path, found.role, {}};
    for (int index = 0; index < field_count(found.role); ++index)
        answers.values.push_back(field_value(found.role, index, found.bytes));
    return answers;
}

// Each data row is built the same way, the path and then the values in index order; a column added
// here must be added to both places that build rows.
std::vector<std::string> role_header(int role) {
    std::vector<std::string> header = {"file"};
    for (int index = 0; index < field_count(role); ++index) header.emplace_back(field_labels[role][index]);
    return header;
}

int fields_command(const Arguments& arguments) {
    Catalogue catalogue(program);
    bool failed = false;
    // Each application's answers go out as it is read, so that memory stays the same for any
    // number of files; per-role CSV files are written as they grow.
    std::string out;
    // Text gathers in `out` until it reaches 65,536 bytes, so that small answers do not each cost
    // a write. The last call has to pass true, or the remainder would be lost.
    auto flush = [&](bool last = false) {
        if (out.size() < 65536 && !last) return;
        if (!write_all(stdout, out)) failed = true;
        out.clear();
    };

    if (arguments.format == Format::csv && !arguments.out.empty()) {
        ::mkdir(arguments.out.c_str(), 0777);
        // A file object is made at the first application of its role, so a role without any leaves
        // no CSV.
        std::unique_ptr<OutputFile> files[7];
        std::string pending[7];
        catalogue.walk(arguments.paths, [&](const Found& found) {
            const Answers answers = answers_of(found);
            std::unique_ptr<OutputFile>& file = files[answers.role];
            if (file == nullptr) {
                file = std::make_unique<OutputFile>(arguments.out, std::string(role_name(answers.role)) + ".csv", true);
                // The header goes into the same buffer just before the first row, which makes it
                // the first line of the file.
                csv_row(pending[answers.role], role_header(answers.role));
            }
            std::vector<std::string> row = {answers.path};
            row.insert(row.end(), answers.values.begin(), answers.values.end());
            csv_row(pending[answers.role], row);
            // Each role's buffer is emptied at this size, so memory does not grow with the number
            // of applications.
            if (pending[answers.role].size() >= 65536) {
                file->write(pending[answers.role]);
                pending[answers.role].clear();
            }
        });
        for (int role = 0; role < 7; ++role) {
            if (files[role] == nullptr) continue;
            // The last rows are still in the buffer and must be written before the commit. A
            // failed commit is reported and the other roles go on; only committed paths are
            // printed.
            files[role]->write(pending[role]);
            std::string error;
            if (!files[role]->commit(error)) {
                std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                failed = true;
            } else {
                std::printf("%s\n", files[role]->path().c_str());
            }
        }
        return catalogue.refused() || failed ? status_refused : status_ok;
    }

    // The role of the first application, which fixes the columns of a plain CSV on standard
    // output.
    int csv_role = -1;
    bool first = true;
    bool mixed = false;
    if (arguments.format == Format::csv && arguments.long_table) csv_row(out, {"file", "role", "field", "value"});
    if (arguments.format == Format::json) out += "[";
    catalogue.walk(arguments.paths, [&](const Found& found) {
        const Answers answers = answers_of(found);
        const int role = answers.role;
        if (arguments.format == Format::csv && arguments.long_table) {
            for (std::size_t i = 0; i < answers.values.size(); ++i)
                csv_row(out, {answers.path, role_name(role), field_labels[role][i], answers.values[i]});
        } else if (arguments.format == Format::csv) {
            if (csv_role < 0) {
                csv_role = role;
                csv_row(out, role_header(role));
            }
            // Roles have different fields, so a row of another role would not fit the header. It
            // is left out, the message comes once for the first such file, and `mixed` makes the
            // exit status report it.
            if (role != csv_role) {
                if (!mixed)
                    std::fprintf(stderr,
                                 "%s: %s: a %s application among %s ones: one CSV holds one role; give --out DIR for "
                                 "a CSV a role, or --long\n",
                                 program, shown_path(answers.path).c_str(), role_name(role), role_name(csv_role));
                mixed = true;
                return;
            }
            std::vector<std::string> row = {answers.path};
            row.insert(row.end(), answers.values.begin(), answers.values.end());
            csv_row(out, row);
        } else if (arguments.format == Format::json) {
            // `first` is still true only for the first application; it places the commas here and
            // the empty lines in the text format.
            out += first ? "\n  {" : ",\n  {";
            out += "\"file\": " + json_string(answers.path) + ", \"role\": " + json_string(role_name(role)) +
                   ", \"fields\": {";
            for (std::size_t i = 0; i < answers.values.size(); ++i) {
                if (i > 0) out += ", ";
                out += json_string(field_labels[role][i]) + ": " + json_string(answers.values[i]);
            }
            out += "}}";
        } else {
            if (!first) out += "\n";
            out += shown_path(answers.path) + " (" + role_name(role) + ")\n";
            // Measured anew for each application, because the labels differ from role to role.
            std::size_t width = 0;
            for (std::size_t i = 0; i < answers.values.size(); ++i)
                width = std::max(width, display_width(field_labels[role][i]));
            for (std::size_t i = 0; i < answers.values.size(); ++i) {
                const std::string label = field_labels[role][i];
                // The colon follows the label and the blanks follow the colon: with a longest
                // label of 9, one of 4 gets 9 - 4 + 1 = 6 blanks. For an empty answer the trimming
                // stops at the colon.
                out += "  " + label + ":" + std::string(width - display_width(label) + 1, ' ') + answers.values[i];
                while (out.back() == ' ') out.pop_back();
                out += "\n";
            }
        }
        first = false;
        flush();
    });
    // With no application at all, `first` is still true and the result is a valid empty array.
    if (arguments.format == Format::json) out += first ? "]\n" : "\n]\n";
    flush(true);
    if (std::fflush(stdout) != 0) failed = true;
    return catalogue.refused() || failed || mixed ? status_refused : status_ok;
}

// --- export ---------------------------------------------------------------------------------

std::string stem_of(const std::string& path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // Only ".app" is cut: "Ab-Artist.app" becomes "Ab-Artist", "notes.txt" stays whole, and a name
    // that is nothing but ".app" is kept so that the stem is not empty.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    return name;
}

int export_command(const Arguments& arguments) {
    // Checked before the walk, so a build without PNG stops once instead of failing on every file.
    if (arguments.to == "png" && !png_built) {
        std::fprintf(stderr, "%s: this build cannot draw PNG pictures (the VGA font or libpng was missing)\n", program);
        return status_usage;
    }
    const std::string directory = arguments.out.empty() ? "." : arguments.out;
    // Applications of one name from several directories (a spool's connections all hold
    // "Ab-Artist.app") are exported as Ab-Artist, Ab-Artist-2, ... in the order of the walk.
    std::map<std::string, int> stems;
    // A directory that is not there yet is made (one level, as mkdir does).
    if (!arguments.out.empty()) ::mkdir(directory.c_str(), 0777);
    Catalogue catalogue(program);
    bool failed = false;
    catalogue.walk(arguments.paths, [&](const Found& found) {
        // The page is composed from the role and the saved bytes once, and whichever format was
        // asked for is made from it.
        Cell page[screen_cells];
        compose_page(found.role, found.bytes, page);
        // Handle, role and day of saving go along with the ANSI and BinaryText files; the PNG is
        // made from the page alone.
        ArtCredits credits{field_value(found.role, 0, found.bytes), found.role, utc_date(found.saved)};
        std::vector<std::uint8_t> bytes;
        if (arguments.to == "png") bytes = png_file(page);
        if (arguments.to == "ans") bytes = ans_file(page, credits);
        if (arguments.to == "bin") bytes = bin_file(page, credits);
        std::string stem = stem_of(found.path);
        // The count starts at 0 and is raised first: the first "Ab-Artist" sees 1 and keeps its
        // name, the second sees 2 and becomes "Ab-Artist-2". The count goes up even when that file
        // then fails.
        if (const int seen = ++stems[stem]; seen > 1) stem += "-" + std::to_string(seen);
        OutputFile file(directory, stem + "." + arguments.to, arguments.force);
        file.write(bytes);
        std::string error;
        // An empty result means that drawing failed; it is tested before the commit so that no
        // empty file takes the name.
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: %s: the picture could not be drawn\n", program, shown_path(found.path).c_str());
            failed = true;
        } else if (!file.commit(error)) {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            failed = true;
        } else {
            std::printf("%s\n", shown_path(file.path()).c_str());
        }
    });
    return catalogue.refused() || failed ? status_refused : status_ok;
}

// --- show -----------------------------------------------------------------------------------

int show_command(const Arguments& arguments) {
    Catalogue catalogue(program);
    // All applications are loaded before the first is shown, since the viewer can step back as
    // well as forward. The bytes are copied because the Found is reused.
    ShowList list;
    catalogue.walk(arguments.paths, [&](const Found& found) {
        ShownApplication shown{found.role, {}};
        std::memcpy(shown.bytes.data(), found.bytes, application_bytes);
        list.push_back(shown);
    });
    // Settled after the walk and handed to the viewers, so that a refused file still counts in the
    // exit status.
    const int status = catalogue.refused() ? status_refused : status_ok;
    // With nothing to show, no window or screen is opened; an empty directory gives success and
    // refused files do not.
    if (list.empty()) return status;
    if (arguments.window) return show_in_window(list, status);
    // With output in a pipe or file, or with --plain, the pages are written below one after
    // another instead.
    if (!arguments.plain && ::isatty(STDOUT_FILENO) != 0) show_on_terminal(list, status);
    std::string out;
    for (const ShownApplication& shown : list) {
        Cell page[screen_cells];
        compose_page(shown.role, shown.bytes.data(), page);
        out += arguments.plain ? plain_text(page) : ansi_text(page);
    }
    if (!write_all(stdout, out) || std::fflush(stdout) != 0) return status_refused;
    return status;
}

}  // namespace

const char* help_text() {
    // Static, so the text is joined once and the pointer returned stays valid until the program
    // ends.
    static const std::string text = std::string(usage_text) + "\n" + help_body;
    return text.c_str();
}

// The compiler joins adjacent literals, so TELVO_VERSION has to be defined as a quoted string.
const char* version_text() { return "telvo-apps " TELVO_VERSION "\n"; }

int run(int argc, const char* const* argv) {
    Arguments arguments;
    int status = status_ok;
    // False covers both a usage error and an answered --help or --version; `status` tells which.
    if (!parse(argc, argv, arguments, status)) return status;
    switch (arguments.command) {
    case Command::list: return list_command(arguments);
    case Command::show: return show_command(arguments);
    case Command::fields: return fields_command(arguments);
    case Command::export_pages: return export_command(arguments);
    case Command::collect: return collect_command(arguments.paths, arguments.into, program);
    // parse refuses a line without a command, so this case only completes the switch.
    case Command::none: break;
    }
    return status_usage;
}

}  // namespace telvo::apps
