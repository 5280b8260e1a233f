#include "bench/frame_cost.hpp"

#include "console/cp437.hpp"
#include "host/ansi/colour.hpp"

namespace telvo::bench {

namespace {

std::size_t digits(unsigned value) {
    std::size_t n = 1;
    for (; value >= 10; value /= 10) ++n;
    return n;
}

// "38;2;R;G;B" or "48;2;R;G;B" without the separator before it.
std::size_t colour_length(std::uint32_t rgb) {
    return 5 + digits(rgb >> 16) + 1 + digits((rgb >> 8) & 0xFF) + 1 + digits(rgb & 0xFF);
}

std::uint32_t rgb_of(const ColourTriple* palette, int colour) {
    const Rgb8 c = rgb8_of(palette[palette_entry_of_colour(colour)]);
    return static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue;
}

// CUP with the parts that default to 1 left out.
std::size_t absolute_move_length(int column, int row) {
    if (row == 1 && column == 1) return 3;
    if (column == 1) return 3 + digits(static_cast<unsigned>(row));
    return 4 + digits(static_cast<unsigned>(row)) + digits(static_cast<unsigned>(column));
}

}  // namespace

CostModel::Cost CostModel::next(const Cell* cells, const ColourTriple* palette) {
    Cost cost;
    std::uint32_t foreground_rgb[16];
    for (int c = 0; c < 16; ++c) foreground_rgb[c] = rgb_of(palette, c);
    int run_end_column = 0;  // column after the last changed cell, on run_end_row
    int run_end_row = 0;
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const auto index = static_cast<std::size_t>((row - 1) * screen_columns + (column - 1));
            const Cell cell = cells[index];
            const std::uint8_t character = cell.character == 0 ? std::uint8_t{0x20} : cell.character;
            const Shown wanted{character, blank_glyph(character) ? no_colour : foreground_rgb[cell.attribute & 15],
                               foreground_rgb[(cell.attribute >> 4) & 7]};
            const std::size_t glyph = cp437_utf8(character).length;

            // Naive: ESC [ row ; column H, ESC [ 38;2;...;48;2;... m, the glyph.
            cost.naive += 4 + digits(static_cast<unsigned>(row)) + digits(static_cast<unsigned>(column)) + 3 +
                          colour_length(foreground_rgb[cell.attribute & 15]) + 1 + colour_length(wanted.background) +
                          glyph;

            if (known_ && shown_[index] == wanted) continue;
            ++cost.changed_cells;
            if (run_end_row != row || run_end_column != column) {
                if (run_end_row == row && run_end_column != 0) {
                    const auto gap = static_cast<unsigned>(column - run_end_column);
                    cost.bound += gap > 1 ? 3 + digits(gap) : 3;  // CUF
                } else {
                    cost.bound += absolute_move_length(column, row);
                }
            }
            const bool new_foreground = wanted.foreground != no_colour && wanted.foreground != foreground_;
            const bool new_background = wanted.background != background_;
            if (new_foreground || new_background) {
                cost.bound += 3;  // ESC [ ... m
                if (new_foreground) cost.bound += colour_length(wanted.foreground);
                if (new_foreground && new_background) cost.bound += 1;
                if (new_background) cost.bound += colour_length(wanted.background);
                if (new_foreground) foreground_ = wanted.foreground;
                background_ = wanted.background;
            }
            cost.bound += glyph;
            shown_[index] = wanted;
            run_end_row = row;
            run_end_column = column + 1;
        }
    }
    known_ = true;
    return cost;
}

}  // namespace telvo::bench
