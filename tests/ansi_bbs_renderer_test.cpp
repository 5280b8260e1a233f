// The renderer in the door's dialect, against a model of an ANSI-BBS client written here: a grid
// of code page 437 bytes with ANSI.SYS's colour state (SGR 0, 1 bold, 5 blink, 30-37, 40-47),
// CUP, CUF, ED 2, the cursor shown and hidden, autowrap, and CTerm's OSC 4 and OSC 104. Any other
// sequence, and a control byte the client acts on written as text, fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "host/ansi/renderer.hpp"

namespace telvo {
namespace {

// VGA text colour to ANSI colour (blue and red swap, and so do cyan and brown/yellow).
constexpr int vga_to_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// The glyph bytes a client would act on as controls, and the byte sent for each instead.
struct Substitute {
    // The left byte is the one held in the screen cell, the right byte the one the client must
    // receive for it.
    std::uint8_t character, sent;
};
// Two characters, 0x08 and 0x0A, share 0xDB, so the mapping cannot be undone. The comparison
// therefore translates the expected character with sent_for instead of translating the client's
// byte back.
constexpr Substitute substitutes[] = {{0x07, 0xF9}, {0x08, 0xDB}, {0x09, 'o'},  {0x0A, 0xDB},
                                      {0x0C, '+'},  {0x0D, 0x0E}, {0x1B, 0x11}, {0x7F, 0x1E}};

// One position of the client's grid, in ANSI colour numbers and not VGA ones. The defaults are a
// grey blank on black, the state before anything is written.
struct BbsCell {
    std::uint8_t byte = ' ';
    int foreground = 7;  // 0-15, bold counted in
    int background = 0;  // 0-7
    bool blink = false;
};

// The model keeps cursor, colours and grid from one feed to the next, so a test can send frames as
// successive chunks and compare the accumulated result. An escape sequence, however, must be
// complete within one chunk, because no partial sequence is carried over.
class BbsClient {
public:
    BbsClient(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

    ::testing::AssertionResult feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            if (b == 0x1B) {
                if (i + 1 >= bytes.size()) return ::testing::AssertionFailure() << "a lone ESC";
                const char kind = bytes[++i];
                if (kind == '[') {
                    // A CSI sequence ends at its first byte from 0x40 to 0x7E. For ESC [ 1;33 m
                    // the parameters passed on are "1;33" and the final byte is 'm'.
                    std::size_t end = i + 1;
                    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
                    if (end >= bytes.size()) return ::testing::AssertionFailure() << "an unfinished CSI";
                    if (auto r = csi(bytes.substr(i + 1, end - i - 1), bytes[end]); !r) return r;
                    // The index is left on the final byte; the loop's own increment then steps
                    // past it.
                    i = end;
                } else if (kind == ']') {
                    const std::size_t end = bytes.find("\x1b\\", i);
                    if (end == std::string_view::npos) return ::testing::AssertionFailure() << "an unended OSC";
                    if (auto r = osc(bytes.substr(i + 1, end - i - 1)); !r) return r;
                    // The terminator is two bytes, ESC and a backslash, and end points at the ESC,
                    // so one more is added before the loop's increment.
                    i = end + 1;
                } else {
                    return ::testing::AssertionFailure() << "ESC " << kind;
                }
                continue;
            }
            if (b == '\r') {
                column_ = 1;
                continue;
            }
            // Line feed keeps the column and stops at the last row. The model never scrolls, so
            // earlier rows stay where they are.
            if (b == '\n') {
                if (row_ < rows_) ++row_;
                continue;
            }
            // What CTerm acts on (NUL, BEL, BS, HT, LF, CR), and FF and DEL besides: the rest of
            // the C0 bytes show their glyphs.
            if (b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0C || b == 0x7F)
                return ::testing::AssertionFailure() << "control byte " << static_cast<int>(b) << " written as text";
            BbsCell& cell = at(column_, row_);
            // Bold is folded into the foreground when the cell is written: SGR 33 gives 3, and
            // with bold 11. Later SGR changes do not touch cells already on the grid.
            cell = BbsCell{b, foreground_ + (bold_ ? 8 : 0), background_, blink_};
            if (column_ < columns_) ++column_;  // autowrap is off
        }
        return ::testing::AssertionSuccess();
    }

    // Columns and rows count from 1 and are not checked, so the caller must stay inside the grid.
    // On a client 132 wide, column 27 of row 13 is index 12 * 132 + 26 = 1610.
    BbsCell& at(int column, int row) { return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)]; }
    std::uint32_t palette[16] = {};
    bool palette_set = false;
    bool cursor_visible = true;
    bool autowrap = true;
    int column_ = 1, row_ = 1;

private:
    // An omitted number becomes -1, which keeps it distinct from a written 0: "5;;1" gives 5, -1,
    // 1, and an empty text gives a single -1. The result thus has at least one element, and
    // callers may read the first without checking.
    static std::vector<int> numbers(std::string_view text) {
        std::vector<int> out;
        int value = -1;
        for (const char c : text) {
            if (c == ';') {
                out.push_back(value);
                value = -1;
            } else {
                value = (value < 0 ? 0 : value * 10) + (c - '0');
            }
        }
        out.push_back(value);
        return out;
    }

    ::testing::AssertionResult csi(std::string_view parameters, char final_byte) {
        // The private modes are compared whole and before the digit check below, which would
        // reject their question mark.
        if (parameters == "?25" && (final_byte == 'h' || final_byte == 'l')) {
            cursor_visible = final_byte == 'h';
            return ::testing::AssertionSuccess();
        }
        if (parameters == "?7" && (final_byte == 'h' || final_byte == 'l')) {
            autowrap = final_byte == 'h';
            return ::testing::AssertionSuccess();
        }
        // Only digits and semicolons may pass, since numbers() subtracts '0' from whatever else it
        // is given.
        for (const char c : parameters)
            if ((c < '0' || c > '9') && c != ';')
                return ::testing::AssertionFailure() << "CSI " << parameters << final_byte;
        const std::vector<int> n = numbers(parameters);
        switch (final_byte) {
        case 'H':
            // Missing or zero coordinates count as 1, so a bare CUP goes to the top left corner.
            row_ = n[0] < 1 ? 1 : n[0];
            column_ = n.size() < 2 || n[1] < 1 ? 1 : n[1];
            return ::testing::AssertionSuccess();
        case 'C':
            column_ = std::min(columns_, column_ + (n[0] < 1 ? 1 : n[0]));
            return ::testing::AssertionSuccess();
        case 'J':
            if (n[0] != 2) return ::testing::AssertionFailure() << "ED " << n[0];
            // Erasing fills with the background colour in force, so a clear sent before SGR 0 can
            // leave a coloured screen. The cursor stays where it was.
            for (BbsCell& cell : cells_) cell = BbsCell{' ', 7, background_, false};
            return ::testing::AssertionSuccess();
        case 'm':
            // Parameters act from left to right, so in "0;1;33" the reset comes before bold and
            // yellow. There is no code here for ending bold or blink alone; either ends only
            // through a reset, which also drops both colours.
            for (const int v : n) {
                // An omitted parameter arrives as -1 and resets like 0, so a bare CSI m works too.
                if (v <= 0) {
                    foreground_ = 7;
                    background_ = 0;
                    bold_ = blink_ = false;
                } else if (v == 1) {
                    bold_ = true;
                } else if (v == 5) {
                    blink_ = true;
                } else if (v >= 30 && v <= 37) {
                    foreground_ = v - 30;
                } else if (v >= 40 && v <= 47) {
                    background_ = v - 40;
                } else {
                    return ::testing::AssertionFailure() << "SGR " << v << " (not ANSI-BBS)";
                }
            }
            return ::testing::AssertionSuccess();
        default: return ::testing::AssertionFailure() << "CSI " << parameters << final_byte;
        }
    }

    ::testing::AssertionResult osc(std::string_view body) {
        if (body == "104") {
            palette_set = false;
            return ::testing::AssertionSuccess();
        }
        unsigned entry = 0, r = 0, g = 0, b = 0;
        const std::string text(body);
        // All four values must be read, and the entry is bounded before it indexes the palette.
        // The copy into a string is needed because sscanf wants a terminated text, which a
        // string_view does not promise.
        if (std::sscanf(text.c_str(), "4;%u;rgb:%2x/%2x/%2x", &entry, &r, &g, &b) != 4 || entry > 15)
            return ::testing::AssertionFailure() << "OSC " << text;
        // Red is in the high byte, the same layout as packed(), so the two can be compared
        // directly: ff/55/00 becomes 0xFF5500.
        palette[entry] = r << 16 | g << 8 | b;
        palette_set = true;
        return ::testing::AssertionSuccess();
    }

    int columns_, rows_;
    std::vector<BbsCell> cells_;
    int foreground_ = 7, background_ = 0;
    bool bold_ = false, blink_ = false;
};

std::uint8_t sent_for(std::uint8_t character) {
    // Character 0 is not in the table but must be replaced as well, since the client refuses a NUL
    // written as text.
    if (character == 0) return ' ';
    for (const Substitute& s : substitutes)
        if (s.character == character) return s.sent;
    return character;
}

std::uint32_t packed(Rgb8 c) { return static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue); }

struct Screen {
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries];
    Screen() {
        for (Cell& cell : cells) cell = Cell{0x20, 0x07};
        // The whole array is copied, so the source must hold palette_entries triples.
        std::memcpy(palette, standard_vga_palette(), sizeof palette);
    }
    Frame frame() const { return Frame{cells, palette, 1, 1, false}; }
};

::testing::AssertionResult shows(BbsClient& client, const Screen& screen, bool palette_mode, int left, int top) {
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            // The loop counts screen positions from 1, while left and top are the number of client
            // columns and rows before the screen.
            const Cell cell = screen.cells[(row - 1) * screen_columns + column - 1];
            const BbsCell& shown = client.at(left + column, top + row);
            if (shown.byte != sent_for(cell.character))
                return ::testing::AssertionFailure() << "byte at " << column << "," << row << ": "
                                                     << static_cast<int>(shown.byte) << " for "
                                                     << static_cast<int>(cell.character);
            // With the palette loaded into the client, a colour keeps its identity and only its
            // number changes. Without it, the expected number is the nearest of the 16 fixed
            // colours to the current palette value, so a palette change alone can alter what a
            // cell must show.
            auto shown_as = [&](int colour) {
                return palette_mode ? vga_to_ansi[colour]
                                    : nearest_16(rgb8_of(screen.palette[palette_entry_of_colour(colour)]));
            };
            // SGR 40-47 offers eight backgrounds, so a nearest colour from 8 to 15 is reduced to
            // its lower three bits. Attribute bit 7 is blink and is compared separately.
            const int background = shown_as((cell.attribute >> 4) & 7) & 7;
            if (shown.background != background || shown.blink != ((cell.attribute & 0x80) != 0))
                return ::testing::AssertionFailure() << "background or blink at " << column << "," << row;
            // A blank shows no foreground, so the renderer may leave any foreground there;
            // background and blink must still match.
            const bool blank = cell.character == 0 || cell.character == 0x20 || cell.character == 0xFF;
            if (!blank && shown.foreground != shown_as(cell.attribute & 15))
                return ::testing::AssertionFailure() << "foreground at " << column << "," << row;
        }
    }
    // The client's entries start at zero, so every colour that is not black must have been sent by
    // the first frame.
    if (palette_mode)
        for (int colour = 0; colour < 16; ++colour)
            if (client.palette[vga_to_ansi[colour]] != packed(rgb8_of(screen.palette[palette_entry_of_colour(colour)])))
                return ::testing::AssertionFailure() << "palette entry of colour " << colour;
    return ::testing::AssertionSuccess();
}

TEST(AnsiBbsRenderer, KeepsAnAnsiBbsClientShowingEveryFrameInCodePage437) {
    // Both passes build a new renderer and client, so neither inherits colours or a grid from the
    // other.
    for (const bool palette_mode : {false, true}) {
        SCOPED_TRACE(palette_mode ? "CTerm's palette" : "the 16 colours");
        RenderOptions options;
        options.colour_mode = ColourMode::ansi16;
        options.cursor_shape = CursorShape::terminal_own;
        options.synchronized_updates = false;
        options.terminal_palette = palette_mode;
        options.sequences = Sequences::ansi_bbs;
        options.glyphs = GlyphEncoding::cp437;
        Renderer renderer(options);
        Screen screen;
        BbsClient client(80, 25);
        ASSERT_TRUE(client.feed("\x1b[?7l"));  // as the host takes the client
        // The fixed seed makes a failing step number repeatable.
        std::mt19937 random(11);
        auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        for (int step = 0; step < 300; ++step) {
            // Between 0 and 59 writes are made, and they may hit the same cell twice. Characters
            // and attributes cover all 256 values, so control glyphs, blinking and blanks all come
            // up.
            for (int n = pick(60); n > 0; --n)
                screen.cells[pick(screen_cells)] =
                    Cell{static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256))};
            // About one step in four changes a palette entry, and entry 20 is chosen far more
            // often than the others. Components stay within 0 to 63.
            if (pick(4) == 0)
                screen.palette[pick(3) == 0 ? 20 : pick(64)] =
                    ColourTriple{static_cast<std::uint8_t>(pick(64)), static_cast<std::uint8_t>(pick(64)),
                                 static_cast<std::uint8_t>(pick(64))};
            // The client still holds the previous frame here, so the output after invalidation has
            // to be right on a grid that is already filled.
            if (step == 150) renderer.invalidate();
            ASSERT_TRUE(client.feed(renderer.render(screen.frame(), 80, 25))) << "step " << step;
            ASSERT_TRUE(shows(client, screen, palette_mode, 0, 0)) << "step " << step;
            // Rendering an unchanged frame again must send nothing, which also shows that the
            // first call recorded everything it sent.
            ASSERT_TRUE(renderer.render(screen.frame(), 80, 25).empty()) << "step " << step;
        }
        // The last lines, on the client's screen after the door: ANSI-BBS too.
        ASSERT_TRUE(client.feed(renderer.farewell(screen.frame())));
    }
}

TEST(AnsiBbsRenderer, ALargerClientShowsTheScreenCentred) {
    RenderOptions options;
    options.colour_mode = ColourMode::ansi16;
    options.synchronized_updates = false;
    options.sequences = Sequences::ansi_bbs;
    options.glyphs = GlyphEncoding::cp437;
    Renderer renderer(options);
    Screen screen;
    // Attribute 0x1E is foreground 14 on background 1.
    screen.cells[0] = Cell{0xDB, 0x1E};  // a full block, yellow on blue, top left
    BbsClient client(132, 50);
    ASSERT_TRUE(client.feed(renderer.render(screen.frame(), 132, 50)));
    // The margins are (132 - 80) / 2 = 26 columns and (50 - 25) / 2 = 12 rows, rounded down, which
    // puts the screen's first cell at column 27, row 13.
    EXPECT_TRUE(shows(client, screen, false, 26, 12));
    EXPECT_EQ(client.at(27, 13).byte, 0xDB);
    EXPECT_EQ(client.at(27, 13).foreground, 11);  // bright yellow: bold with SGR 33
}

}  // namespace
}  // namespace telvo
