// The benchmarks' table: each figure beside its bound, and notes under it. Shared by the
// terminal's benchmarks and the window's, so that tools/bench prints one style.
#pragma once

#include <string>
#include <vector>

namespace telvo::bench {

enum class Sense { at_most, at_least, zero };

struct Row {
    std::string what;
    double figure;
    double bound;
    Sense sense;
    std::string unit;
    int decimals;
};

class Table {
public:
    void add(std::string what, double figure, Sense sense, double bound, std::string unit, int decimals);
    void note(const std::string& text);
    void print() const;
    // True when every figure is within its bound.
    bool all_met() const;
    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
    std::vector<std::string> notes_;
};

bool met(const Row& r);
std::string fixed(double value, int decimals);

}  // namespace telvo::bench
