// fields: every field of each application's form as label and value, as text, CSV (one role, a
// long table, or a file per role) or JSON.
#include <sys/stat.h>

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

namespace telvo::apps {

namespace {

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

std::vector<std::string> role_header(int role) {
    std::vector<std::string> header = {"file"};
    for (int index = 0; index < field_count(role); ++index) header.emplace_back(field_labels[role][index]);
    return header;
}

}  // namespace

int fields_command(const Arguments& arguments) {
    Catalogue catalogue(program_name);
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
        ::mkdir(arguments.out.c_str(), 0777);
        std::unique_ptr<StagedFile> files[7];
        std::string pending[7];
        catalogue.walk(arguments.paths, [&](const Found& found) {
            const Answers answers = answers_of(found);
            std::unique_ptr<StagedFile>& file = files[answers.role];
            if (file == nullptr) {
                file = std::make_unique<StagedFile>(arguments.out, std::string(role_name(answers.role)) + ".csv", true);
                csv_row(pending[answers.role], role_header(answers.role));
            }
            std::vector<std::string> row = {answers.path};
            row.insert(row.end(), answers.values.begin(), answers.values.end());
            csv_row(pending[answers.role], row);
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
            if (role != csv_role) {
                if (!mixed)
                    std::fprintf(stderr,
                                 "%s: %s: a %s application among %s ones: one CSV holds one role; give --out DIR for "
                                 "a CSV a role, or --long\n",
                                 program_name, shown_path(answers.path).c_str(), role_name(role), role_name(csv_role));
                mixed = true;
                return;
            }
            std::vector<std::string> row = {answers.path};
            row.insert(row.end(), answers.values.begin(), answers.values.end());
            csv_row(out, row);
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
    return catalogue.refused() || failed || mixed ? status_refused : status_ok;
}

}  // namespace telvo::apps
