// summary: how many applications there are of each role and of each day saved (UTC), as a table,
// CSV or JSON.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "apps/catalogue.hpp"
#include "apps/commands.hpp"
#include "apps/text_formats.hpp"
#include "host/records/utc_time.hpp"

namespace telvo::apps {

int summary_command(const Arguments& arguments) {
    Catalogue catalogue(program_name);
    catalogue.set_filter(arguments.filter);
    long long by_role[7] = {};
    std::map<std::string, long long> by_day;  // 2026-12-22 -> count, in the order of the days
    long long total = 0;
    catalogue.walk(arguments.paths, [&](const Found& found) {
        ++by_role[found.role];
        ++by_day[records::utc_text(found.saved, "%Y-%m-%d")];
        ++total;
    });
    std::string out;
    if (arguments.format == Format::csv) {
        // One table: what is counted (role, day, or the total), its value, the count.
        csv_row(out, {"by", "value", "applications"});
        for (int role = 0; role < 7; ++role) csv_row(out, {"role", role_name(role), std::to_string(by_role[role])});
        for (const auto& [day, count] : by_day) csv_row(out, {"day", day, std::to_string(count)});
        csv_row(out, {"total", "", std::to_string(total)});
    } else if (arguments.format == Format::json) {
        out += "{\"total\": " + std::to_string(total) + ", \"roles\": {";
        for (int role = 0; role < 7; ++role)
            out += (role > 0 ? ", " : "") + json_string(role_name(role)) + ": " + std::to_string(by_role[role]);
        out += "}, \"days\": {";
        bool first = true;
        for (const auto& [day, count] : by_day) {
            out += (first ? "" : ", ") + json_string(day) + ": " + std::to_string(count);
            first = false;
        }
        out += "}}\n";
    } else {
        // Two small tables, the counts lined up on the right.
        const std::size_t width = std::to_string(total).size();
        auto line = [&](const std::string& what, long long count) {
            const std::string number = std::to_string(count);
            out += what + std::string(12 - what.size() + width - number.size(), ' ') + number + "\n";
        };
        out += "ROLE\n";
        for (int role = 0; role < 7; ++role) line(role_name(role), by_role[role]);
        out += "\nDAY (UTC)\n";
        for (const auto& [day, count] : by_day) line(day, count);
        out += "\n";
        line("Total", total);
    }
    const bool written = write_all(stdout, out) && std::fflush(stdout) == 0;
    if (!written) std::fprintf(stderr, "%s: standard output: %s\n", program_name, std::strerror(errno));
    return catalogue.refused() || !written ? status_refused : status_ok;
}

}  // namespace telvo::apps
