// The part of a finished program's screen that its last lines show: the rows from the first with
// something on it to the last, each up to its last such cell. What counts as something is the
// host's to say: a glyph that is not blank, and where colours are shown, a background that is not
// black too.
#pragma once

#include "console/cell.hpp"

namespace telvo {

struct FarewellRows {
    int first = 0;  // 0-based; first > last when nothing is on the screen
    int last = -1;
    int end[screen_rows] = {};  // a row's cells 0 .. end - 1; 0 for a row with nothing on it
};

template <typename HasContent>
constexpr FarewellRows farewell_rows(const Cell* cells, HasContent has_content) {
    FarewellRows rows;
    rows.first = screen_rows;
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column)
            if (has_content(cells[row * screen_columns + column])) rows.end[row] = column + 1;
        if (rows.end[row] == 0) continue;
        if (rows.first == screen_rows) rows.first = row;
        rows.last = row;
    }
    return rows;
}

}  // namespace telvo
