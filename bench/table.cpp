/*
 * Collects figures with their bounds and prints them as a table with pipe-separated columns, the
 * notes below. The Met column and all_met both rely on met, so the printed verdicts and the
 * overall result agree.
 */
#include "bench/table.hpp"

#include <algorithm>
#include <cstdio>

namespace telvo::bench {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool met(const Row& r) {
    switch (r.sense) {
    // A NaN figure fails each of these comparisons and so counts as not met.
    case Sense::at_most: return r.figure <= r.bound;
    case Sense::at_least: return r.figure >= r.bound;
    case Sense::zero: return r.figure <= r.bound;
    }
    return false;
}

void Table::add(std::string what, double figure, Sense sense, double bound, std::string unit, int decimals) {
    rows_.push_back(Row{std::move(what), figure, bound, sense, std::move(unit), decimals});
}

void Table::note(const std::string& text) { notes_.push_back(text); }

bool Table::all_met() const {
    // A table without rows passes.
    return std::all_of(rows_.begin(), rows_.end(), [](const Row& r) { return met(r); });
}

void Table::print() const {
    std::size_t width = 10;
    for (const Row& r : rows_) width = std::max(width, r.what.size());
    std::printf("\n| %-*s | %14s | %16s | %7s | %-4s |\n", static_cast<int>(width), "Benchmark", "Figure", "Bound",
                "Ratio", "Met");
    // Each rule is two dashes wider than its column, for the spaces beside the text, so widths
    // here and in both row formats must change together.
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(width + 2, '-').c_str(), std::string(16, '-').c_str(),
                std::string(18, '-').c_str(), std::string(9, '-').c_str(), std::string(6, '-').c_str());
    for (const Row& r : rows_) {
        const std::string figure = fixed(r.figure, r.decimals) + r.unit;
        std::string bound;
        std::string ratio;
        switch (r.sense) {
        case Sense::at_most:
            bound = "<= " + fixed(r.bound, r.decimals) + r.unit;
            ratio = fixed(r.figure / r.bound, 3);
            break;
        case Sense::at_least:
            bound = ">= " + fixed(r.bound, r.decimals) + r.unit;
            // Here a ratio below 1 is a miss: 90 against at least 100 prints 0.900. For at_most it
            // is a pass.
            ratio = fixed(r.figure / r.bound, 3);
            break;
        case Sense::zero:
            bound = fixed(0.0, r.decimals) + r.unit;
            // Dividing by a bound of zero would give no useful ratio.
            ratio = "-";
            break;
        }
        std::printf("| %-*s | %14s | %16s | %7s | %-4s |\n", static_cast<int>(width), r.what.c_str(), figure.c_str(),
                    bound.c_str(), ratio.c_str(), met(r) ? "yes" : "NO");
    }
    if (!notes_.empty()) std::printf("\n");
    for (const std::string& n : notes_) std::printf("- %s\n", n.c_str());
}

}  // namespace telvo::bench
