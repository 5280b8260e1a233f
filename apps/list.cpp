// list: one row per application, sorted by the time saved (or by name or role), as a table, CSV
// or JSON.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "apps/catalogue.hpp"
#include "apps/commands.hpp"
#include "apps/text_formats.hpp"
#include "host/records/utc_time.hpp"

namespace telvo::apps {

namespace {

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


const std::vector<std::string> list_header = {"file", "role", "handle", "real name", "saved", "connected", "client"};

std::vector<std::string> list_fields(const Row& row) {
    return {row.path,      role_name(row.role), row.handle, row.real_name, records::utc_iso(row.saved),
            row.connected, row.client};
}

}  // namespace

int list_command(const Arguments& arguments) {
    Catalogue catalogue(program_name);
    catalogue.set_filter(arguments.filter);
    std::vector<Row> rows;
    catalogue.walk(arguments.paths, [&](const Found& found) { rows.push_back(row_of(found)); });
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return sorts_before(arguments.sort, a, b); });
    // Written row by row through stdio's buffer: the rows are the only copy in memory.
    bool written = true;
    std::string out;
    auto emit = [&] {
        written = write_all(stdout, out) && written;
        out.clear();
    };
    if (arguments.format == Format::csv) {
        if (arguments.bom) out += utf8_bom;
        csv_row(out, list_header, arguments.cells);
        for (const Row& row : rows) {
            csv_row(out, list_fields(row), arguments.cells);
            emit();
        }
    } else if (arguments.format == Format::json) {
        out += "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<std::string> fields = list_fields(rows[i]);
            out += i == 0 ? "\n  {" : ",\n  {";
            for (std::size_t k = 0; k < fields.size(); ++k) {
                if (k > 0) out += ", ";
                out += json_string(list_header[k]) + ": ";
                out += fields[k].empty() && k >= 5 ? std::string("null") : json_string(fields[k]);
            }
            out += "}";
            emit();
        }
        out += rows.empty() ? "]\n" : "\n]\n";
    } else {
        const std::vector<std::string> heading = {"FILE",  "ROLE",      "HANDLE", "REAL NAME",
                                                  "SAVED", "CONNECTED", "CLIENT"};
        // Every value as a path is shown: the connection's time and client come from files
        // that anyone who connected may have had a hand in.
        auto shown_fields = [](const Row& row) {
            std::vector<std::string> fields = list_fields(row);
            for (std::string& field : fields) field = field.empty() ? std::string("-") : shown_path(field);
            return fields;
        };
        std::vector<std::size_t> widths(heading.size(), 0);
        auto measure = [&](const std::vector<std::string>& fields) {
            for (std::size_t k = 0; k < fields.size(); ++k) widths[k] = std::max(widths[k], display_width(fields[k]));
        };
        measure(heading);
        for (const Row& row : rows) measure(shown_fields(row));
        auto line = [&](const std::vector<std::string>& fields) {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                out += fields[k];
                if (k + 1 < fields.size()) out.append(widths[k] - display_width(fields[k]) + 2, ' ');
            }
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += "\n";
            emit();
        };
        line(heading);
        for (const Row& row : rows) line(shown_fields(row));
    }
    emit();
    written = std::fflush(stdout) == 0 && written;
    if (!written) std::fprintf(stderr, "%s: standard output: %s\n", program_name, std::strerror(errno));
    return catalogue.refused() || !written ? status_refused : status_ok;
}

}  // namespace telvo::apps
