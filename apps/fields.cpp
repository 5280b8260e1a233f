// fields: every field of each application's form as label and value, as text, CSV (one role, a
// long table, or a file per role) or JSON.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/catalogue.hpp"
#include "apps/commands.hpp"
#include "apps/staged_file.hpp"
#include "apps/text_formats.hpp"
#include "assets/forms.hpp"
#include "host/records/utc_time.hpp"

namespace telvo::apps {

namespace {

struct Answers {
    std::string path;
    int role;
    std::string saved;
    std::string connected;
    std::string client;
    std::vector<std::string> values;
};

Answers answers_of(const Found& found) {
    Answers answers{found.path, found.role, records::utc_iso(found.saved), {}, {}, {}};
    if (found.connection != nullptr) {
        answers.connected = found.connection->time;
        answers.client = found.connection->client;
    }
    for (int index = 0; index < field_count(found.role); ++index)
        answers.values.push_back(field_value(found.role, index, found.bytes));
    return answers;
}

// A role's CSV: the columns list has in common first, then a column per field.
std::vector<std::string> role_header(int role) {
    std::vector<std::string> header = {"file", "role", "saved", "connected", "client"};
    for (int index = 0; index < field_count(role); ++index) header.emplace_back(field_labels[role][index]);
    return header;
}

std::vector<std::string> role_row(const Answers& answers) {
    std::vector<std::string> row = {answers.path, role_name(answers.role), answers.saved, answers.connected,
                                    answers.client};
    row.insert(row.end(), answers.values.begin(), answers.values.end());
    return row;
}

}  // namespace

int fields_command(const Arguments& arguments) {
    Catalogue catalogue(program_name);
    catalogue.set_filter(arguments.filter);
    const CsvCells cells = arguments.cells;
    const std::string bom = arguments.bom ? std::string(utf8_bom) : std::string();
    bool failed = false;
    // Each application's answers go out as it is read, so that memory stays the same for any
    // number of files; per-role CSV files are written as they grow.
    std::string out;
    auto flush = [&](bool last = false) {
        if (out.size() < 65536 && !last) return;
        if (!write_all(stdout, out)) failed = true;
        out.clear();
    };

    if (arguments.format == Format::csv && !arguments.out.empty()) {
        std::string made_error;
        if (!make_directories(arguments.out, 0777, true, made_error)) {
            std::fprintf(stderr, "%s: %s\n", program_name, shown_path(made_error).c_str());
            return status_refused;
        }
        std::unique_ptr<StagedFile> files[7];
        std::string pending[7];
        catalogue.walk(arguments.paths, [&](const Found& found) {
            const Answers answers = answers_of(found);
            std::unique_ptr<StagedFile>& file = files[answers.role];
            if (file == nullptr) {
                file = std::make_unique<StagedFile>(arguments.out, std::string(role_name(answers.role)) + ".csv", true);
                pending[answers.role] = bom;
                csv_row(pending[answers.role], role_header(answers.role), cells);
            }
            csv_row(pending[answers.role], role_row(answers), cells);
            if (pending[answers.role].size() >= 65536) {
                file->write(pending[answers.role]);
                pending[answers.role].clear();
            }
        });
        for (int role = 0; role < 7; ++role) {
            if (files[role] == nullptr) continue;
            files[role]->write(pending[role]);
            std::string error;
            if (!files[role]->commit(error)) {
                std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
                failed = true;
            } else {
                std::printf("%s\n", files[role]->path().c_str());
            }
        }
        return catalogue.refused() || failed ? status_refused : status_ok;
    }

    if (arguments.format == Format::csv && !arguments.long_table) {
        // One CSV holds one role: the rows are kept until the walk is over, so that a second
        // role is refused before anything is written.
        int csv_role = -1;
        std::string mixed;
        std::string table = bom;
        catalogue.walk(arguments.paths, [&](const Found& found) {
            if (!mixed.empty()) return;
            if (csv_role < 0) {
                csv_role = found.role;
                csv_row(table, role_header(found.role), cells);
            }
            if (found.role != csv_role) {
                mixed = shown_path(found.path) + ": a " + role_name(found.role) + " application among " +
                        role_name(csv_role) + " ones";
                return;
            }
            csv_row(table, role_row(answers_of(found)), cells);
        });
        if (!mixed.empty()) {
            std::fprintf(stderr,
                         "%s: %s: one CSV holds one role; give --out DIR for a CSV a role, or --long for one "
                         "table of every field\n",
                         program_name, mixed.c_str());
            return status_refused;
        }
        if (!write_all(stdout, table) || std::fflush(stdout) != 0) failed = true;
        return catalogue.refused() || failed ? status_refused : status_ok;
    }

    bool first = true;
    if (arguments.format == Format::csv) {
        out += bom;
        csv_row(out, {"file", "role", "saved", "connected", "client", "field", "value"}, cells);
    }
    if (arguments.format == Format::json) out += "[";
    catalogue.walk(arguments.paths, [&](const Found& found) {
        const Answers answers = answers_of(found);
        const int role = answers.role;
        if (arguments.format == Format::csv) {
            for (std::size_t i = 0; i < answers.values.size(); ++i)
                csv_row(out,
                        {answers.path, role_name(role), answers.saved, answers.connected, answers.client,
                         field_labels[role][i], answers.values[i]},
                        cells);
        } else if (arguments.format == Format::json) {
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
            std::size_t width = 0;
            for (std::size_t i = 0; i < answers.values.size(); ++i)
                width = std::max(width, display_width(field_labels[role][i]));
            for (std::size_t i = 0; i < answers.values.size(); ++i) {
                const std::string label = field_labels[role][i];
                out += "  " + label + ":" + std::string(width - display_width(label) + 1, ' ') + answers.values[i];
                while (out.back() == ' ') out.pop_back();
                out += "\n";
            }
        }
        first = false;
        flush();
    });
    if (arguments.format == Format::json) out += first ? "]\n" : "\n]\n";
    flush(true);
    if (std::fflush(stdout) != 0) failed = true;
    return catalogue.refused() || failed ? status_refused : status_ok;
}

}  // namespace telvo::apps
