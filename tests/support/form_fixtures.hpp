// Helpers for the forms tests: fixture rows written in the cell classes of the form images, the
// fields of the real forms, screen snapshots, and a fresh working directory per test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/layout.hpp"
#include "console/cell.hpp"
#include "host/headless/headless_host.hpp"

namespace telvo::testing {

inline constexpr Cell placeholder_cell{layout::placeholder_character, layout::placeholder_attribute};
using layout::typed_attribute;

// Puts `text` on `row` from column 1, in the attributes the form images give each class of cell:
// "." placeholder, "[" "]" bracket, "-" separator, ":" colon, " " blank, anything else text.
// Missing columns up to 80 are form blanks.
void put_form_row(int row, const std::string& text);

struct FieldSpan {
    int column;
    int row;
    int length;
};
// The fields of a role's form as shown on rows 14-24: each starts at its field list entry and
// runs as long as the stored image holds "." there.
std::vector<FieldSpan> form_fields(int role);
// Distinct text for field `index`: letters and digits, never ".", "]" or a blank.
std::string field_text(int index, int length);

using ScreenCells = std::array<Cell, screen_cells>;
ScreenCells snapshot();
ScreenCells frame_cells(const RecordedFrame& frame);
// The first cell where two screens differ, as "column,row: got ... want ...", or "" when equal.
std::string first_difference(const ScreenCells& got, const ScreenCells& want);
inline Cell& cell_of(ScreenCells& cells, int column, int row) {
    return cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}
inline Cell cell_of(const ScreenCells& cells, int column, int row) {
    return cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}

// Schedules key values at `at_us`, in order, after anything already scripted for that time.
void script(HeadlessHost& host, const std::vector<std::uint8_t>& values, std::uint64_t at_us = 0);
std::vector<std::uint8_t> text_keys(const std::string& text);
inline std::vector<std::uint8_t>& operator+=(std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs a test in a directory of its own: created empty, entered, and left and removed at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    // The names in the directory, sorted (empty when it is gone).
    std::vector<std::string> entries() const;

private:
    std::string path_;
    std::string previous_;
};

std::string read_whole_file(const std::string& name);
void write_whole_file(const std::string& name, const std::string& bytes);

}  // namespace telvo::testing
