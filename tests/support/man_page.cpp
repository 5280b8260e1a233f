#include "support/man_page.hpp"

#include <fstream>
#include <regex>

namespace telvo::testing {

std::map<std::string, bool> man_page_options(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, bool> options;
    std::string line;
    bool in_options = false;
    bool tag_next = false;
    // "\-\-name" with "=" after it or not; "\-x" standing alone, its value the word after it.
    const std::regex long_option(R"(\\-\\-([a-z0-9][a-z0-9-]*)(=?))");
    const std::regex short_option(R"((^|[ "])\\-([A-Za-z0-9])([ "]|$)( *\\fI| +[A-Z])?)");
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) continue;
        if (line == ".TP" || line == ".TQ") {
            tag_next = true;
            continue;
        }
        if (!tag_next) continue;
        tag_next = false;
        for (std::sregex_iterator at(line.begin(), line.end(), long_option), end; at != end; ++at)
            options["--" + (*at)[1].str()] = !(*at)[2].str().empty();
        for (std::sregex_iterator at(line.begin(), line.end(), short_option), end; at != end; ++at)
            options["-" + (*at)[2].str()] = (*at)[4].matched;
    }
    return options;
}

std::map<std::string, bool> table_options(std::span<const cli::OptionRow> table) {
    std::map<std::string, bool> options;
    for (const cli::OptionRow& row : table) {
        options[std::string("--") + row.name] = row.value_name != nullptr;
        if (row.short_name != '\0') options[std::string("-") + row.short_name] = row.value_name != nullptr;
    }
    return options;
}

}  // namespace telvo::testing
