#include "cli/option_table.hpp"

#include <getopt.h>

#include <cstring>
#include <string_view>

namespace telvo::cli {

namespace {

constexpr std::size_t help_column = 20;

// The table's entry for a long option as written (without "=value"): the one it names exactly,
// else the only option all of whose prefix matches name (aliases of one option count once).
// nullptr with `ambiguous` set when several options match.
const OptionRow* long_option_named(std::span<const OptionRow> table, std::string_view name, bool& ambiguous) {
    ambiguous = false;
    const OptionRow* found = nullptr;
    for (const OptionRow& row : table) {
        if (name == row.name) return &row;
        if (std::string_view(row.name).substr(0, name.size()) != name) continue;
        if (found != nullptr && found->id != row.id) ambiguous = true;
        found = &row;
    }
    return ambiguous ? nullptr : found;
}

}  // namespace

ParsedLine parse_line(std::span<const OptionRow> table, int argc, const char* const* argv) {
    ParsedLine parsed;
    // getopt_long's tables: every option returns the index in `table` of the first entry of its
    // id (offset past the characters that getopt_long returns itself), so that getopt_long takes
    // a prefix of an option and its alias as one; a short option returns its character.
    constexpr int first_long = 256;
    std::vector<option> longs;
    // "-": operands come back in their place, whatever POSIXLY_CORRECT says; ":": a missing
    // value is told from an unknown option.
    std::string shorts = "-:";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionRow& row = table[i];
        const int takes = row.value_name != nullptr ? required_argument : no_argument;
        std::size_t first = 0;
        while (table[first].id != row.id) ++first;
        longs.push_back(option{row.name, takes, nullptr, first_long + static_cast<int>(first)});
        if (row.short_name != '\0') {
            shorts += row.short_name;
            if (takes == required_argument) shorts += ':';
        }
    }
    longs.push_back(option{nullptr, 0, nullptr, 0});
    // getopt_long does not write into the strings; with "-" it does not reorder the pointers.
    std::vector<char*> words;
    for (int i = 0; i < argc; ++i) words.push_back(const_cast<char*>(argv[i]));
    words.push_back(nullptr);

    auto row_of_short = [&](int c) -> const OptionRow* {
        for (const OptionRow& row : table)
            if (row.short_name == c) return &row;
        return nullptr;
    };
    // The word getopt_long stopped at; a long option is always a word of its own.
    auto written = [&](int at) { return std::string(at > 0 && at < argc ? argv[at] : ""); };

    opterr = 0;
    optind = 0;  // glibc: start afresh, as for a new argv
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        int index = -1;
        const int c = getopt_long(argc, words.data(), shorts.c_str(), longs.data(), &index);
        if (c == -1) break;
        if (c == 1) {
            parsed.items.push_back({operand, optarg, optarg});
            continue;
        }
        if (c >= first_long) {
            const OptionRow& row = table[static_cast<std::size_t>(c - first_long)];
            std::string word = written(optind - (row.value_name != nullptr && optarg == argv[optind - 1] ? 2 : 1));
            word = word.substr(0, word.find('='));
            parsed.items.push_back({row.id, optarg != nullptr ? optarg : "", word});
            continue;
        }
        if (c != '?' && c != ':') {
            const OptionRow* row = row_of_short(c);
            parsed.items.push_back(
                {row->id, optarg != nullptr ? optarg : "", std::string("-") + static_cast<char>(c)});
            continue;
        }
        // A mistake: which option, and which kind; nothing else of the line counts.
        parsed.items.clear();
        std::string word = written(optind > before ? optind - 1 : before);
        if (optopt != 0 && optopt < first_long) {
            const std::string shown = std::string("-") + static_cast<char>(optopt);
            parsed.error = c == ':' ? "option '" + shown + "' needs a value" : "unrecognised option '" + shown + "'";
            return parsed;
        }
        if (c == ':' && optopt >= first_long) word = written(optind - 1);
        const std::string_view name = std::string_view(word).substr(0, word.find('='));
        bool ambiguous = false;
        const OptionRow* row = name.size() > 2 && name.substr(0, 2) == "--"
                                     ? long_option_named(table, name.substr(2), ambiguous)
                                     : nullptr;
        if (optopt >= first_long) row = &table[static_cast<std::size_t>(optopt - first_long)];
        const std::string shown = row != nullptr ? std::string("--") + row->name : std::string(name);
        if (ambiguous)
            parsed.error = "option '" + std::string(name) + "' is ambiguous";
        else if (row == nullptr)
            parsed.error = "unrecognised option '" + std::string(name) + "'";
        else if (c == ':')
            parsed.error = "option '" + shown + "' needs a value";
        else
            parsed.error = "option '" + shown + "' takes no value";
        return parsed;
    }
    for (int i = optind; i < argc; ++i) parsed.items.push_back({operand, argv[i], argv[i]});
    return parsed;
}

std::string options_help(std::span<const OptionRow> table) {
    std::string text;
    for (const OptionRow& row : table) {
        if (row.help == nullptr) continue;
        auto form = [](const OptionRow& s) {
            std::string f = std::string("--") + s.name;
            if (s.value_name != nullptr) f += std::string("=") + s.value_name;
            return f;
        };
        std::string left = "  ";
        if (row.short_name != '\0') left += std::string("-") + row.short_name + ", ";
        left += form(row);
        for (const OptionRow& alias : table)
            if (alias.id == row.id && alias.help == nullptr) left += ", " + form(alias);
        std::string_view help = row.help;
        bool first = true;
        while (!help.empty() || first) {
            const std::size_t end = help.find('\n');
            const std::string_view line = help.substr(0, end);
            if (first) {
                text += left;
                if (left.size() + 2 > help_column)
                    text += "\n" + std::string(help_column, ' ');
                else
                    text += std::string(help_column - left.size(), ' ');
            } else {
                text += std::string(help_column, ' ');
            }
            text += line;
            text += '\n';
            first = false;
            help = end == std::string_view::npos ? std::string_view{} : help.substr(end + 1);
        }
    }
    return text;
}

}  // namespace telvo::cli
