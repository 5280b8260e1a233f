/*
 * Turns a tab-separated key table into a list of cases, gathering complaints as text. One small
 * splitter cuts both the line into fields and the lists inside a field. Complaints are appended to
 * the caller's string, so what it held before stays.
 */
#include "support/pc_keys.hpp"

#include <fstream>
#include <sstream>

namespace telvo::test {
namespace {

// std::getline yields no part after a trailing separator: "a\tb\t" gives two parts, not three, and
// an empty line gives none. A row whose last column is empty therefore falls short of six fields.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

}  // namespace

std::vector<PcKeyCase> pc_key_cases(std::string& error) {
    const std::string path = TELVO_PC_KEYS_TABLE;
    std::ifstream in(path);
    if (!in.good()) error += "cannot read " + path + "\n";
    std::vector<PcKeyCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() != 6) {
            error += path + ": not six fields: " + line + "\n";
            continue;
        }
        PcKeyCase c;
        c.name = fields[0];
        c.key = fields[1];
        for (const std::string& modifier : split(fields[2], '+')) {
            if (modifier == "shift") c.shift = true;
            else if (modifier == "ctrl") c.ctrl = true;
            else if (modifier == "alt") c.alt = true;
            else if (modifier != "none") error += path + ": no modifier " + modifier + "\n";
        }
        if (fields[3] != "-")
            for (const std::string& value : split(fields[3], ' ')) c.values.push_back(static_cast<std::uint8_t>(std::stoi(value)));
        if (fields[4] != "-") {
            if (fields[4].size() % 2 != 0) error += path + ": odd hex " + fields[4] + "\n";
            // Two hex digits make one byte, so "1b5b41" gives 0x1b, 0x5b, 0x41; the bound on i + 1
            // keeps substr to whole pairs.
            for (std::size_t i = 0; i + 1 < fields[4].size(); i += 2)
                c.terminal += static_cast<char>(std::stoi(fields[4].substr(i, 2), nullptr, 16));
        }
        c.window_keeps = fields[5] == "host";
        cases.push_back(std::move(c));
    }
    // An unreadable file ends here as well, since the loop reads nothing, and so leaves two
    // messages.
    if (cases.empty()) error += path + ": no cases\n";
    return cases;
}

}  // namespace telvo::test
