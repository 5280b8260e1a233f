// The lower bound the benchmarks hold the renderer to: what the cells that changed cost at the
// least, frame after frame.
#include <gtest/gtest.h>

#include "bench/frame_cost.hpp"
#include "console/console.hpp"

namespace telvo {
namespace {

TEST(BenchCost, ChargesGlyphsMovesPerRunAndColourChangesOnly) {
    Cell cells[screen_cells];
    for (Cell& c : cells) c = Cell{0x20, 0x07};
    bench::CostModel model;
    // A blank screen from nothing: 2,000 glyphs, one move per row (ESC[H, ESC[rH), one SGR for the
    // black background (ESC[48;2;0;0;0m); a blank needs no foreground.
    bench::CostModel::Cost cost = model.next(cells, standard_vga_palette());
    EXPECT_EQ(cost.changed_cells, 2000);
    EXPECT_EQ(cost.bound, 2000U + (3 + 8 * 4 + 16 * 5) + 13);

    // One letter: ESC[13;41H, ESC[38;2;170;170;170m, the glyph.
    cells[12 * 80 + 40] = Cell{'A', 0x07};
    cost = model.next(cells, standard_vga_palette());
    EXPECT_EQ(cost.changed_cells, 1);
    EXPECT_EQ(cost.bound, 8U + 19 + 1);

    // Each frame's first run starts with an absolute move (ESC[13;41H), the next on its row with a
    // forward one (ESC[2C), and one on another row again absolute (ESC[25H); no SGR while the
    // colours stay. A box-drawing glyph is 3 bytes.
    cells[12 * 80 + 40] = Cell{'C', 0x07};
    cells[12 * 80 + 43] = Cell{'B', 0x07};
    cells[24 * 80] = Cell{0xC4, 0x07};
    cost = model.next(cells, standard_vga_palette());
    EXPECT_EQ(cost.bound, (8U + 1) + (4 + 1) + (5 + 3));

    // Nothing changed: nothing to send, while the naive encoder still writes every cell.
    cost = model.next(cells, standard_vga_palette());
    EXPECT_EQ(cost.bound, 0U);
    EXPECT_GT(cost.naive, 2000U * 30);
}

}  // namespace
}  // namespace telvo
