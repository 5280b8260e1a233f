#include "host/ansi/renderer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "support/model_terminal.hpp"

namespace telvo {
namespace {

using testing::ModelColour;
using testing::ModelTerminal;

// A screen, palette and cursor of the program's own, standing for the console's state.
struct Screen {
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries];
    int cursor_column = 1;
    int cursor_row = 1;
    bool cursor_visible = false;

    Screen() {
        for (Cell& cell : cells) cell = Cell{0x20, 0x07};
        std::memcpy(palette, standard_vga_palette(), sizeof palette);
    }
    Cell& at(int column, int row) { return cells[(row - 1) * screen_columns + (column - 1)]; }
    void write(int column, int row, const char* text, std::uint8_t attribute) {
        for (; *text != '\0'; ++text) at(column++, row) = Cell{static_cast<std::uint8_t>(*text), attribute};
    }
    Frame frame() const { return Frame{cells, palette, cursor_column, cursor_row, cursor_visible}; }
};

struct Mode {
    const char* name;
    RenderOptions options;
};
const Mode all_modes[] = {{"truecolor", {ColourMode::truecolor, false}},
                          {"256", {ColourMode::palette256, false}},
                          {"16", {ColourMode::ansi16, false}},
                          {"linux console", {ColourMode::ansi16, true, CursorShape::terminal_own}},
                          {"terminal palette", {.colour_mode = ColourMode::truecolor, .terminal_palette = true}},
                          {"24-bit without synchronized updates", {.synchronized_updates = false}},
                          {"terminal palette with the cursor's colour",
                           {.terminal_palette = true, .synchronized_updates = false, .cursor_colour = true}},
                          {"256 with the block cursor of a terminal that cannot colour it",
                           {.colour_mode = ColourMode::palette256, .cursor_shape = CursorShape::block}}};

// The DECSCUSR parameter a terminal is left with for a shown cursor.
int decscusr_of(CursorShape shape) {
    switch (shape) {
    case CursorShape::terminal_own: return 0;
    case CursorShape::underline: return 3;
    case CursorShape::block: return 1;
    }
    return -1;
}

std::uint32_t packed(Rgb8 c) { return static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue); }

// How a terminal in `options` should show text colour `colour` of `screen`.
ModelColour expected_colour(const RenderOptions& options, const Screen& screen, int colour) {
    const Rgb8 rgb = rgb8_of(screen.palette[palette_entry_of_colour(colour)]);
    if (options.console_palette || options.terminal_palette)
        return {ModelColour::Kind::ansi16, static_cast<std::uint32_t>(ansi_colour_of_vga(colour))};
    switch (options.colour_mode) {
    case ColourMode::truecolor: return {ModelColour::Kind::rgb, packed(rgb)};
    case ColourMode::palette256: return {ModelColour::Kind::index256, static_cast<std::uint32_t>(nearest_256(rgb))};
    case ColourMode::ansi16: break;
    }
    return {ModelColour::Kind::ansi16, static_cast<std::uint32_t>(nearest_16(rgb))};
}

bool blank(std::uint8_t c) { return c == 0 || c == 0x20 || c == 0xFF; }

::testing::AssertionResult shows(const ModelTerminal& terminal, const Screen& screen, const RenderOptions& options) {
    const int left = Renderer::left_margin(terminal.columns());
    const int top = Renderer::top_margin(terminal.rows());
    ModelColour colours[16];
    for (int colour = 0; colour < 16; ++colour) colours[colour] = expected_colour(options, screen, colour);
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell cell = screen.cells[(row - 1) * screen_columns + (column - 1)];
            const testing::ModelCell& shown = terminal.at(left + column, top + row);
            if (shown.glyph != cp437_code_point(cell.character))
                return ::testing::AssertionFailure() << "glyph at " << column << "," << row;
            if (shown.background != colours[(cell.attribute >> 4) & 7])
                return ::testing::AssertionFailure() << "background at " << column << "," << row;
            if (!blank(cell.character) && shown.foreground != colours[cell.attribute & 15])
                return ::testing::AssertionFailure() << "foreground at " << column << "," << row;
        }
    }
    if (options.console_palette || options.terminal_palette) {
        for (int colour = 0; colour < 16; ++colour)
            if (terminal.console_palette[ansi_colour_of_vga(colour)] !=
                packed(rgb8_of(screen.palette[palette_entry_of_colour(colour)])))
                return ::testing::AssertionFailure() << "console palette entry for colour " << colour;
    }
    if (terminal.cursor_visible != screen.cursor_visible) return ::testing::AssertionFailure() << "cursor visibility";
    if (screen.cursor_visible &&
        (terminal.cursor_column != left + screen.cursor_column || terminal.cursor_row != top + screen.cursor_row ||
         terminal.cursor_shape != decscusr_of(options.cursor_shape)))
        return ::testing::AssertionFailure() << "cursor place or shape";
    if (terminal.synchronized) return ::testing::AssertionFailure() << "synchronized update left open";
    if (!options.synchronized_updates && terminal.synchronized_updates != 0)
        return ::testing::AssertionFailure() << "synchronized update marks where the terminal does not know them";
    if (options.cursor_colour && screen.cursor_visible) {
        const Cell under = screen.cells[(screen.cursor_row - 1) * screen_columns + screen.cursor_column - 1];
        if (!terminal.cursor_colour_set ||
            terminal.cursor_colour != packed(rgb8_of(screen.palette[palette_entry_of_colour(under.attribute & 15)])))
            return ::testing::AssertionFailure() << "cursor colour";
    }
    if (!screen.cursor_visible && terminal.cursor_colour_set)
        return ::testing::AssertionFailure() << "a cursor colour of ours left set with the cursor hidden";
    return ::testing::AssertionSuccess();
}

std::string render(Renderer& renderer, const Screen& screen, int columns = 80, int rows = 25) {
    return std::string(renderer.render(screen.frame(), columns, rows));
}

TEST(Renderer, KeepsTheTerminalShowingEveryFrame) {
    // Random changes of every kind the console makes, frame after frame; after each render the
    // terminal shows the frame, and rendering it again sends nothing.
    for (const Mode& mode : all_modes) {
        SCOPED_TRACE(mode.name);
        std::mt19937 random(7);
        auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Screen screen;
        Renderer renderer(mode.options);
        ModelTerminal terminal(90, 27);
        for (int step = 0; step < 300; ++step) {
            for (int n = pick(40); n > 0; --n) {
                const auto character = static_cast<std::uint8_t>(pick(256));
                const auto attribute = static_cast<std::uint8_t>(pick(256));
                screen.cells[pick(screen_cells)] = Cell{character, attribute};
            }
            if (pick(4) == 0) {
                const int entry = pick(3) == 0 ? 20 : pick(64);
                screen.palette[entry] =
                    ColourTriple{static_cast<std::uint8_t>(pick(64)), static_cast<std::uint8_t>(pick(64)),
                                 static_cast<std::uint8_t>(pick(64))};
            }
            if (pick(5) == 0) {
                screen.cursor_visible = pick(2) == 0;
                screen.cursor_column = 1 + pick(80);
                screen.cursor_row = 1 + pick(25);
            }
            if (step == 150) renderer.invalidate();
            terminal.feed(render(renderer, screen, 90, 27));
            ASSERT_TRUE(shows(terminal, screen, mode.options)) << "step " << step;
            ASSERT_EQ(render(renderer, screen, 90, 27), "") << "step " << step;
        }
    }
}

TEST(Renderer, FirstFramePaintsEveryCellOnceInOneSynchronizedUpdate) {
    Screen screen;
    for (int i = 0; i < screen_cells; ++i)
        screen.cells[i] = Cell{static_cast<std::uint8_t>(33 + i % 90), static_cast<std::uint8_t>(i % 128)};
    Renderer renderer({ColourMode::truecolor, false});
    ModelTerminal terminal(80, 25);
    const std::string bytes = render(renderer, screen);
    EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0U);
    EXPECT_TRUE(bytes.ends_with("\x1b[?2026l"));
    terminal.feed(bytes);
    EXPECT_EQ(terminal.synchronized_updates, 1);
    EXPECT_TRUE(shows(terminal, screen, {ColourMode::truecolor, false}));
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(terminal.at(column, row).writes, 1);
    EXPECT_EQ(render(renderer, screen), "");
}

TEST(Renderer, OneCellChangeSendsAMoveTheGlyphAndOnlyTheColoursThatChanged) {
    struct Case {
        const char* name;
        Cell changed;
        const char* expected;
    };
    const Case cases[] = {
        {"glyph", {'Z', 0x07}, "\x1b[?2026h\x1b[10;5HZ\x1b[?2026l"},
        {"foreground", {'a', 0x0F}, "\x1b[?2026h\x1b[10;5H\x1b[38;2;255;255;255ma\x1b[?2026l"},
        {"background", {'a', 0x17}, "\x1b[?2026h\x1b[10;5H\x1b[48;2;0;0;170ma\x1b[?2026l"},
        {"blink bit alone", {'a', 0x87}, ""},
        {"character 0 for a blank", {0x00, 0x07}, "\x1b[?2026h\x1b[10;5H \x1b[?2026l"},
        {"blank over a glyph keeps the foreground", {0x20, 0x01}, "\x1b[?2026h\x1b[10;5H \x1b[?2026l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        for (Cell& cell : screen.cells) cell = Cell{'a', 0x07};
        Renderer renderer({ColourMode::truecolor, false});
        render(renderer, screen);
        screen.at(5, 10) = c.changed;
        EXPECT_EQ(render(renderer, screen), c.expected);
    }
}

TEST(Renderer, AShortGapOfPlainCharactersIsWrittenAgainAndAnyOtherIsMovedOver) {
    // Row 10: "Z" at column 5, the gap (unchanged since the frame before), "Z" after it. A gap of
    // one to three printable ASCII characters in the colours in effect goes out again as its own
    // bytes in place of a cursor move; a gap holding a glyph of the control range (CR, LF, ESC, BS
    // among them), 0x7F or one above it is UTF-8 of several bytes, and is moved over instead.
    const struct {
        const char* name;
        std::string gap;
        bool rewritten;
    } cases[] = {
        {"one letter", "b", true},
        {"three characters", " ~!", true},
        {"a smiley, 0x01", "\x01", false},
        {"a carriage return's glyph", "b\x0d", false},
        {"a line feed's glyph", "\x0a", false},
        {"an escape's glyph", "b\x1b", false},
        {"a backspace's glyph", "\x08" "bb", false},
        {"the house, 0x7F", "\x7f", false},
        {"a shade, 0xB0", "\xb0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        for (Cell& cell : screen.cells) cell = Cell{'a', 0x07};
        screen.write(6, 10, c.gap.c_str(), 0x07);
        Renderer renderer({ColourMode::truecolor, false});
        ModelTerminal terminal(80, 25);
        terminal.feed(render(renderer, screen));
        const int after = 6 + static_cast<int>(c.gap.size());
        screen.at(5, 10) = Cell{'Z', 0x07};
        screen.at(after, 10) = Cell{'Z', 0x07};
        const std::string bytes = render(renderer, screen);
        terminal.feed(bytes);
        EXPECT_TRUE(shows(terminal, screen, {ColourMode::truecolor, false}));
        // Written again, the gap's bytes stand between the two Zs; moved over, a cursor move does.
        EXPECT_EQ(bytes == "\x1b[?2026h\x1b[10;5HZ" + c.gap + "Z\x1b[?2026l", c.rewritten) << bytes;
    }
}

TEST(Renderer, TickerStepSendsOnlyTheRowsChangedCells) {
    const char text[] = "Telvo Application Generator v1.0   Programed by Sir Quimby  Layout by Lumo";
    Screen screen;
    screen.write(25, 16, std::string(text, 33).c_str(), 0x0F);
    screen.write(25, 20, "Exit Application", 0x0F);
    Renderer renderer({ColourMode::truecolor, false});
    ModelTerminal terminal(80, 25);
    terminal.feed(render(renderer, screen));
    for (int step = 1; step <= 20; ++step) {
        screen.write(25, 16, std::string(text + step, 33).c_str(), 0x0F);
        const std::string bytes = render(renderer, screen);
        EXPECT_LT(bytes.size(), 120U) << "step " << step;
        terminal.feed(bytes);
        ASSERT_TRUE(shows(terminal, screen, {ColourMode::truecolor, false}));
    }
}

TEST(Renderer, PaletteWriteRepaintsExactlyTheCellsShownThroughThatEntry) {
    Screen screen;
    // Colour 0 as foreground, as background, both, neither; a blank whose foreground is colour 0
    // (no visible change); and colour 6, which is shown through entry 20, not 6.
    screen.write(1, 1, "fg", 0x70);
    screen.write(1, 2, "bg", 0x07);  // the start screen: light grey on colour 0
    for (Cell& cell : screen.cells)
        if (cell == Cell{0x20, 0x07}) cell = Cell{0x20, 0x17};
    screen.write(1, 3, "both", 0x00);
    screen.write(1, 4, "neither", 0x1E);
    screen.write(1, 5, "   ", 0x10);
    screen.write(1, 6, "brown", 0x16);
    auto through_entry_0 = [&screen](int column, int row) {
        const Cell cell = screen.at(column, row);
        return (cell.attribute >> 4 & 7) == 0 || (!blank(cell.character) && (cell.attribute & 15) == 0);
    };
    for (const Mode& mode : all_modes) {
        SCOPED_TRACE(mode.name);
        Screen shown = screen;
        Renderer renderer(mode.options);
        ModelTerminal terminal(80, 25);
        terminal.feed(render(renderer, shown));

        shown.palette[6] = ColourTriple{63, 0, 0};  // an entry no text colour shows through
        EXPECT_EQ(render(renderer, shown), "");

        terminal.clear_write_counts();
        shown.palette[0] = ColourTriple{63, 63, 63};
        const std::string bytes = render(renderer, shown);
        terminal.feed(bytes);
        EXPECT_TRUE(shows(terminal, shown, mode.options));
        if (mode.options.console_palette || mode.options.terminal_palette) {
            // The terminal recolours its own cells: one palette sequence, no cell sent.
            EXPECT_NE(bytes.find(mode.options.console_palette ? "\x1b]P0ffffff" : "\x1b]4;0;rgb:ff/ff/ff\x1b\\"),
                      std::string::npos);
            for (int row = 1; row <= 25; ++row)
                for (int column = 1; column <= 80; ++column) ASSERT_EQ(terminal.at(column, row).writes, 0);
            continue;
        }
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column)
                ASSERT_EQ(terminal.at(column, row).writes, through_entry_0(column, row) ? 1 : 0)
                    << column << "," << row;
    }
}

TEST(Renderer, CellsAndPaletteChangedTogetherRepaintTheChangedCellsAndThoseOfTheChangedColoursOnly) {
    // A random screen, then frames that change a few cells and a few palette entries at once (the
    // fade changes many entries a step; the pulse one). A cell is sent again exactly when it
    // changed or shows, as foreground of a glyph or as background, a colour whose entry changed.
    std::mt19937 random(11);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (const Mode& mode : all_modes) {
        SCOPED_TRACE(mode.name);
        Screen screen;
        for (Cell& cell : screen.cells)
            cell = Cell{static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256))};
        Renderer renderer(mode.options);
        ModelTerminal terminal(80, 25);
        terminal.feed(render(renderer, screen));
        const bool through_palette = mode.options.console_palette || mode.options.terminal_palette;
        for (int step = 0; step < 40; ++step) {
            const Screen before = screen;
            bool changed_colour[16] = {};
            for (int n = pick(4); n > 0; --n) {
                const int colour = pick(16);
                changed_colour[colour] = true;
                ColourTriple& entry = screen.palette[palette_entry_of_colour(colour)];
                entry.red = static_cast<std::uint8_t>((entry.red + 1 + pick(62)) % 64);  // a new value
            }
            for (int n = pick(30); n > 0; --n)
                screen.cells[pick(screen_cells)] =
                    Cell{static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256))};
            terminal.clear_write_counts();
            terminal.feed(render(renderer, screen));
            ASSERT_TRUE(shows(terminal, screen, mode.options)) << "step " << step;
            for (int i = 0; i < screen_cells; ++i) {
                const Cell cell = screen.cells[i];
                const bool recoloured =
                    !through_palette && (changed_colour[(cell.attribute >> 4) & 7] ||
                                         (!blank(cell.character) && changed_colour[cell.attribute & 15]));
                // A 16- or 256-colour terminal may show the new entry in the colour it showed before.
                const bool may = recoloured && mode.options.colour_mode != ColourMode::truecolor;
                const int writes = terminal.at(i % 80 + 1, i / 80 + 1).writes;
                // A plain character just before a cell sent may be written again as the gap's
                // cheapest crossing.
                bool gap = false;
                const std::uint8_t shown = cell.character == 0 ? std::uint8_t{0x20} : cell.character;
                for (int k = 1; k <= 3 && i % 80 + k < 80; ++k)
                    gap = gap || terminal.at(i % 80 + k + 1, i / 80 + 1).writes > 0;
                gap = gap && shown >= 0x20 && shown < 0x7F;
                if (cell == before.cells[i] && !may && !(gap && !recoloured))
                    ASSERT_EQ(writes, recoloured ? 1 : 0) << "step " << step << ", cell " << i;
                else
                    ASSERT_LE(writes, 1) << "step " << step << ", cell " << i;
            }
        }
    }
}

TEST(Renderer, ColourModesSendTheirOwnSgrForms) {
    Screen screen;
    screen.write(1, 1, "x", 0x19);  // light blue (85,85,255) on blue (0,0,170)
    const std::string blue_256 = std::to_string(nearest_256(Rgb8{85, 85, 255}));
    const std::string dark_256 = std::to_string(nearest_256(Rgb8{0, 0, 170}));
    struct Case {
        RenderOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {{ColourMode::truecolor, false}, "\x1b[38;2;85;85;255;48;2;0;0;170mx"},
        {{ColourMode::palette256, false}, "\x1b[38;5;" + blue_256 + ";48;5;" + dark_256 + "mx"},
        {{ColourMode::ansi16, false}, "\x1b[94;44mx"},
        {{ColourMode::ansi16, true}, "\x1b[94;44mx"},
    };
    for (const Case& c : cases) {
        Renderer renderer(c.options);
        const std::string bytes = render(renderer, screen);
        EXPECT_NE(bytes.find(c.expected), std::string::npos) << c.expected;
    }
}

TEST(Renderer, LargerTerminalShowsTheScreenCentredOnBlack) {
    Screen screen;
    screen.write(1, 1, "top left", 0x1F);
    screen.write(73, 25, "bottom", 0x4E);
    Renderer renderer({ColourMode::truecolor, false});
    ModelTerminal terminal(101, 32);
    // Something of an earlier size is on the terminal, in another colour.
    terminal.feed("\x1b[48;2;9;9;9m\x1b[2J\x1b[0m");
    terminal.feed(render(renderer, screen, 101, 32));
    EXPECT_EQ(Renderer::left_margin(101), 10);
    EXPECT_EQ(Renderer::top_margin(32), 3);
    EXPECT_TRUE(shows(terminal, screen, {ColourMode::truecolor, false}));
    EXPECT_EQ(terminal.text(4, 11, 18), U"top left");
    const ModelColour black{ModelColour::Kind::rgb, 0};
    for (const auto& [column, row] : {std::pair{1, 1}, {10, 4}, {91, 28}, {101, 32}, {50, 29}})
        EXPECT_EQ(terminal.at(column, row).background, black) << column << "," << row;
}

TEST(Renderer, TheSizeNoticeWrapsToTheTerminalAndAlwaysShowsTheSizeNeeded) {
    struct Case {
        int columns, rows;
        std::vector<std::u32string> lines;  // what the rows from the first non-blank one hold, trimmed
    };
    const Case cases[] = {
        {20, 8,
         {U"telvo-appgen needs a", U"terminal of 80 x 25.", U"This one is 20 x 8.", U"Make the window",
          U"80 columns wide and", U"25 rows tall.", U"Ctrl-C quits."}},
        {20, 5, {U"telvo-appgen needs a", U"terminal of 80 x 25.", U"This one is 20 x 5."}},
        // One row short, as a tmux pane is under its status line.
        {80, 24,
         {U"telvo-appgen needs a terminal of 80 x 25.", U"This one is 80 x 24.",
          U"Make the window 25 rows tall (in tmux: tmux set status off).", U"Ctrl-C quits."}},
        {70, 30,
         {U"telvo-appgen needs a terminal of 80 x 25.", U"This one is 70 x 30.",
          U"Make the window 80 columns wide.", U"Ctrl-C quits."}},
        {12, 10, {U"telvo-appgen", U"needs a", U"terminal of", U"80 x 25.", U"This one is", U"12 x 10."}},
        {10, 3, {U"80x25"}},
        {3, 2, {U"80x", U"25"}},
        {1, 1, {U"8"}},
    };
    for (const Case& c : cases) {
        Screen screen;
        Renderer renderer({ColourMode::truecolor, false});
        ModelTerminal terminal(c.columns, c.rows);
        terminal.feed(render(renderer, screen, c.columns, c.rows));
        std::vector<std::u32string> shown;
        for (int row = 1; row <= c.rows; ++row) {
            std::u32string line = terminal.text(row, 1, c.columns);
            const auto first = line.find_first_not_of(U' ');
            if (first == std::u32string::npos) continue;
            shown.push_back(line.substr(first, line.find_last_not_of(U' ') - first + 1));
        }
        EXPECT_EQ(shown, c.lines) << c.columns << " x " << c.rows;
    }
}

TEST(Renderer, SmallTerminalShowsANoticeUntilTheScreenFits) {
    Screen screen;
    screen.write(30, 12, "the program's screen", 0x0F);
    Renderer renderer({ColourMode::truecolor, false});
    ModelTerminal terminal(80, 24);
    terminal.feed(render(renderer, screen, 80, 24));
    EXPECT_EQ(terminal.text(11, 1, 80).find(U"telvo-appgen needs a terminal of 80 x 25."), 19U);
    EXPECT_EQ(terminal.text(12, 1, 80).find(U"This one is 80 x 24."), 30U);
    EXPECT_FALSE(terminal.cursor_visible);
    // The program goes on; the notice stays as it is until the size changes.
    screen.write(30, 13, "more", 0x0F);
    EXPECT_EQ(render(renderer, screen, 80, 24), "");
    terminal.resize(40, 10);
    terminal.feed(render(renderer, screen, 40, 10));
    EXPECT_EQ(terminal.text(3, 1, 40).find(U"telvo-appgen needs a terminal of"), 4U);
    EXPECT_EQ(terminal.text(4, 1, 40).find(U"80 x 25."), 16U);
    EXPECT_EQ(terminal.text(5, 1, 40).find(U"This one is 40 x 10."), 10U);

    terminal.resize(80, 25);
    terminal.clear_write_counts();
    terminal.feed(render(renderer, screen, 80, 25));
    EXPECT_TRUE(shows(terminal, screen, {ColourMode::truecolor, false}));
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(terminal.at(column, row).writes, 1);
}

TEST(Renderer, CursorIsAnUnderlineAtItsCellAndCostsNothingWhenStill) {
    Screen screen;
    Renderer renderer({ColourMode::truecolor, false});
    ModelTerminal terminal(80, 25);
    terminal.feed(render(renderer, screen));
    screen.cursor_visible = true;
    screen.cursor_column = 12;
    screen.cursor_row = 7;
    EXPECT_EQ(render(renderer, screen), "\x1b[?2026h\x1b[3 q\x1b[7;12H\x1b[?25h\x1b[?2026l");
    EXPECT_EQ(render(renderer, screen), "");
    // Typing at the cursor: the glyph goes out, the cursor comes back after it.
    screen.at(12, 7) = Cell{'q', 0x07};
    screen.cursor_column = 13;
    EXPECT_EQ(render(renderer, screen), "\x1b[?2026h\x1b[38;2;170;170;170mq\x1b[?2026l");
    screen.cursor_visible = false;
    EXPECT_EQ(render(renderer, screen), "\x1b[?2026h\x1b[?25l\x1b[?2026l");

    // The shape is set once, with the cursor's first showing: the Linux console has no cursor
    // shapes (its cursor is an underline already); a terminal that cannot colour its cursor has
    // the block.
    const struct {
        const char* name;
        RenderOptions options;
        std::string_view first_shown;
    } shapes[] = {
        {"underline", {ColourMode::truecolor, false}, "\x1b[?2026h\x1b[3 q\x1b[7;13H\x1b[?25h\x1b[?2026l"},
        {"block", {.cursor_shape = CursorShape::block}, "\x1b[?2026h\x1b[1 q\x1b[7;13H\x1b[?25h\x1b[?2026l"},
        {"the Linux console's own",
         {ColourMode::ansi16, true, CursorShape::terminal_own},
         "\x1b[?2026h\x1b[7;13H\x1b[?25h\x1b[?2026l"},
    };
    for (const auto& c : shapes) {
        Renderer shaped(c.options);
        screen.cursor_visible = false;
        render(shaped, screen);
        screen.cursor_visible = true;
        EXPECT_EQ(render(shaped, screen), c.first_shown) << c.name;
        screen.cursor_visible = false;
        render(shaped, screen);
        screen.cursor_visible = true;
        EXPECT_EQ(render(shaped, screen), "\x1b[?2026h\x1b[?25h\x1b[?2026l") << c.name << ", shown again";
    }
}

TEST(Renderer, ThroughTheTerminalsPaletteAPulseStepCostsOneOscStringAndAFadeStepOnePerEntryChanged) {
    Screen screen;
    for (Cell& cell : screen.cells) cell = Cell{0xDB, 0x1E};
    screen.write(1, 1, "telvo", 0x07);
    Renderer renderer({.terminal_palette = true, .synchronized_updates = false});
    ModelTerminal terminal(80, 25);
    const std::string first = render(renderer, screen);
    terminal.feed(first);
    EXPECT_EQ(terminal.console_palette_writes, 16) << "every entry set once";
    EXPECT_EQ(first.find("38;2"), std::string::npos) << "no cell in direct colour";

    screen.palette[0] = ColourTriple{10, 20, 30};
    const std::string pulse = render(renderer, screen);
    EXPECT_EQ(pulse, "\x1b]4;0;rgb:28/51/79\x1b\\");
    // A fade step: every entry in use darker by one level.
    for (int colour = 0; colour < 16; ++colour) {
        ColourTriple& c = screen.palette[palette_entry_of_colour(colour)];
        c = ColourTriple{static_cast<std::uint8_t>(c.red > 0 ? c.red - 1 : 0),
                         static_cast<std::uint8_t>(c.green > 0 ? c.green - 1 : 0),
                         static_cast<std::uint8_t>(c.blue > 0 ? c.blue - 1 : 0)};
    }
    const std::string fade = render(renderer, screen);
    terminal.feed(pulse);
    terminal.feed(fade);
    EXPECT_TRUE(shows(terminal, screen, {.terminal_palette = true, .synchronized_updates = false}));
    EXPECT_LE(fade.size(), 16U * Renderer::palette_entry_bytes);
    EXPECT_EQ(fade.find("\x1b["), std::string::npos) << "no cell sent: " << fade;
}

TEST(Renderer, TheCursorTakesTheColourOfItsCellsForegroundSentOnlyWhenItChanges) {
    Screen screen;
    screen.write(10, 5, "ab", 0x1E);  // yellow on blue
    screen.write(12, 5, "c", 0x4F);  // white on red
    Renderer renderer({.synchronized_updates = false, .cursor_colour = true});
    ModelTerminal terminal(80, 25);
    terminal.feed(render(renderer, screen));
    screen.cursor_visible = true;
    screen.cursor_column = 10;
    screen.cursor_row = 5;
    const std::string shown = render(renderer, screen);
    EXPECT_NE(shown.find("\x1b]12;rgb:ff/ff/55\x1b\\"), std::string::npos) << shown;
    terminal.feed(shown);
    EXPECT_TRUE(shows(terminal, screen, {.synchronized_updates = false, .cursor_colour = true}));
    screen.cursor_column = 11;  // the same colour: only the move
    EXPECT_EQ(render(renderer, screen), "\x1b[C");
    screen.cursor_column = 12;
    EXPECT_EQ(render(renderer, screen), "\x1b]12;rgb:ff/ff/ff\x1b\\\x1b[C");
    screen.cursor_visible = false;
    EXPECT_EQ(render(renderer, screen), "\x1b[?25l\x1b]112\x1b\\") << "the terminal's own colour back";
    screen.cursor_visible = true;
    const std::string again = render(renderer, screen);
    EXPECT_NE(again.find("\x1b]12;rgb:ff/ff/ff\x1b\\"), std::string::npos) << "set again once shown again";
    // A palette change recolours the cell, and the cursor with it.
    screen.palette[palette_entry_of_colour(15)] = ColourTriple{0, 63, 0};
    EXPECT_NE(render(renderer, screen).find("\x1b]12;rgb:00/ff/00\x1b\\"), std::string::npos);
    // Without the option no OSC 12 is ever sent.
    Renderer plain({.synchronized_updates = false});
    EXPECT_EQ(render(plain, screen).find("\x1b]"), std::string::npos);
}

TEST(Renderer, FarewellWritesTheScreensLastRowsInTheirColours) {
    struct Case {
        const char* name;
        RenderOptions options;
        void (*draw)(Screen&);
        std::string expected;
    };
    const Case cases[] = {
        {"sign-off",
         {ColourMode::truecolor, false},
         [](Screen& s) { s.write(1, 1, "Programmed by Sir Quimby \xFE TeLVO 3e3", 0x09); },
         "\r\x1b[38;2;85;85;255mProgrammed by Sir Quimby \xE2\x96\xA0 TeLVO 3e3\x1b[0m\r\n"},
        {"on the Linux console, the standard colours",
         {ColourMode::ansi16, true},
         [](Screen& s) { s.write(1, 1, "Error creating application!", 0x0F); },
         "\r\x1b[97mError creating application!\x1b[0m\r\n"},
        {"rows from the first to the last",
         {ColourMode::truecolor, false},
         [](Screen& s) {
             s.write(3, 2, "a", 0x0F);
             s.write(1, 4, "  ", 0x40);
         },
         "\r  \x1b[38;2;255;255;255ma\x1b[0m\r\n\x1b[0m\r\n\x1b[48;2;170;0;0m  \x1b[0m\r\n"},
        {"nothing on the screen", {ColourMode::truecolor, false}, [](Screen&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        c.draw(screen);
        Renderer renderer(c.options);
        EXPECT_EQ(std::string(renderer.farewell(screen.frame())), c.expected);
    }
}

}  // namespace
}  // namespace telvo
