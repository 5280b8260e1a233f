#include "console/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/host_side.hpp"
#include "host/headless/headless_host.hpp"

namespace telvo {
namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { console_init(host); }
    HeadlessHost host;
};

TEST_F(ConsoleTest, StartsOnBlanksWithTheAttributeUnderTheCursor) {
    EXPECT_EQ(text_attribute(), 0x07);
    EXPECT_EQ(screen_cell(80, 25), (Cell{0x20, 0x07}));
    set_text_colour(15);
    EXPECT_EQ(text_attribute(), 0x0F);
}

TEST_F(ConsoleTest, ScreenCellFollowsTheByteOffsetRule) {
    screen_cell(3, 2) = Cell{'x', 0x1E};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(console_frame().cells);
    EXPECT_EQ(bytes[(2 - 1) * 160 + (3 - 1) * 2], 'x');
    EXPECT_EQ(bytes[(2 - 1) * 160 + (3 - 1) * 2 + 1], 0x1E);
}

// --- the edges: column 80, row 25, the last cell ----------------------------------------------
//
// Each case starts on a screen of dots, the cursor placed, and runs one operation; the screen is
// then compared whole with a plain 80 x 25 grid of what the case says changed. A cursor carried
// to column 81 or row 26 would write past its row (the next row's first cell) or past the screen
// buffer itself (which ASan sees in the sanitizer build).

struct Changed {
    int column, row;
    char character;
};
struct EdgeCase {
    const char* name;
    int column, row;  // the cursor before
    const char* text;  // written with write_text; null for `other`
    void (*other)();
    int cursor_column, cursor_row;  // the cursor after
    std::vector<Changed> changed;
};

void put_last_cell() {
    const Cell x{'X', 0x07};
    put_cells(80, 25, 80, 25, &x);
}
void put_past_the_edge() {
    const Cell xs[3] = {{'X', 0x07}, {'X', 0x07}, {'X', 0x07}};
    put_cells(79, 25, 81, 25, xs);  // one column beyond the screen: refused whole
    put_cells(80, 24, 80, 26, xs);  // one row beyond: refused whole
}
void move_to_last_cell() {
    screen_cell(1, 1) = Cell{'M', 0x07};
    move_cells(1, 1, 1, 1, 80, 25);
}
void move_past_the_edge() { move_cells(1, 1, 2, 2, 80, 25); }  // would end at 81, 26: refused
void clamped_cell() { screen_cell(81, 26) = Cell{'C', 0x07}; }
void cursor_off_the_screen() {
    set_cursor_pos(81, 25);  // ignored, as are the rest
    set_cursor_pos(80, 26);
    set_cursor_pos(0, 1);
    write_char('W');
}

TEST_F(ConsoleTest, WritesAtTheLastColumnAndRowStayOnTheScreen) {
    const std::string long_line(100, 'L');
    const EdgeCase cases[] = {
        {"two characters at the last cell", 80, 25, "AB", nullptr, 80, 25, {{80, 25, 'B'}}},
        {"two characters at column 80 of row 1: no wrap", 80, 1, "AB", nullptr, 80, 1, {{80, 1, 'B'}}},
        {"three from column 79", 79, 25, "xyz", nullptr, 80, 25, {{79, 25, 'x'}, {80, 25, 'z'}}},
        {"a line feed at column 80", 78, 24, "ab\nc", nullptr, 80, 25, {{78, 24, 'a'}, {79, 24, 'b'}, {80, 25, 'c'}}},
        {"line feeds at row 25: no scroll", 1, 25, "\n\nq", nullptr, 2, 25, {{1, 25, 'q'}}},
        {"a return after the last cell", 80, 25, "A\rZ", nullptr, 2, 25, {{80, 25, 'A'}, {1, 25, 'Z'}}},
        {"a conversion longer than the row", 1, 1, "%s", nullptr, 80, 1, {}},
        {"clear to the end of the line at column 80", 80, 25, nullptr, clear_to_eol, 80, 25, {{80, 25, ' '}}},
        {"the last cell put", 1, 1, nullptr, put_last_cell, 1, 1, {{80, 25, 'X'}}},
        {"cells put past the edge", 1, 1, nullptr, put_past_the_edge, 1, 1, {}},
        {"a cell moved to the last cell", 5, 5, nullptr, move_to_last_cell, 5, 5, {{1, 1, 'M'}, {80, 25, 'M'}}},
        {"cells moved past the edge", 5, 5, nullptr, move_past_the_edge, 5, 5, {}},
        {"a cell named off the screen is the nearest", 1, 1, nullptr, clamped_cell, 1, 1, {{80, 25, 'C'}}},
        {"the cursor set off the screen", 80, 25, nullptr, cursor_off_the_screen, 80, 25, {{80, 25, 'W'}}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        console_init(host);
        char model[screen_rows][screen_columns];
        for (int row = 1; row <= screen_rows; ++row)
            for (int column = 1; column <= screen_columns; ++column) {
                screen_cell(column, row) = Cell{'.', 0x07};
                model[row - 1][column - 1] = '.';
            }
        for (const Changed& change : c.changed) model[change.row - 1][change.column - 1] = change.character;
        const bool long_text = c.text != nullptr && std::string_view(c.text) == "%s";
        if (long_text)
            for (int column = 1; column <= screen_columns; ++column) model[0][column - 1] = 'L';
        set_cursor_pos(c.column, c.row);
        if (c.text != nullptr) {
            write_text(c.text, long_line.c_str());
        } else {
            c.other();
        }
        EXPECT_EQ(cursor_col(), c.cursor_column);
        EXPECT_EQ(cursor_row(), c.cursor_row);
        std::string differences;
        for (int row = 1; row <= screen_rows; ++row)
            for (int column = 1; column <= screen_columns; ++column) {
                const char shown = static_cast<char>(screen_cell(column, row).character);
                if (shown != model[row - 1][column - 1])
                    differences += std::to_string(column) + "," + std::to_string(row) + ": '" + shown + "' ";
            }
        EXPECT_EQ(differences, "");
    }
}

}  // namespace
}  // namespace telvo
