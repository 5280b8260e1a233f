// The renderer: turns console frames into the bytes that bring a terminal from what it shows to
// what the frame holds. Pure: it only builds bytes, the terminal host writes them. It keeps its
// own picture of the terminal (one entry per screen cell, holding the glyph and the colours as the
// terminal shows them) and sends only the cells whose shown state differs, with colours and cursor
// moves sent only when they change. Every buffer is allocated once, when the renderer is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/cp437.hpp"
#include "console/host_side.hpp"
#include "host/ansi/colour.hpp"

namespace telvo {

// The cursor shape frames set by DECSCUSR.
enum class CursorShape : std::uint8_t {
    terminal_own,  // none set: the Linux console lacks DECSCUSR, and its cursor is an underline already
    underline,  // DECSCUSR 3, the blinking underline of VGA text mode
    // DECSCUSR 1, the blinking block: for a terminal that cannot colour its cursor (no OSC 12),
    // whose underline may be drawn in a colour lost on the program's black; its block shows the
    // cell under it inverted, in that cell's own colours.
    block,
};

// The control sequences a terminal is sent: a terminal emulator's (xterm and its kin), or the
// ANSI-BBS subset a board's caller's client takes (ANSI.SYS's, as SyncTERM and its family extend
// it): cursor positioning, erase, SGR with bold for the bright foregrounds and blink for the
// attribute's bit 7 (a bright background where the client shows iCE colours), the cursor shown
// and hidden, autowrap; no alternate screen, no synchronized updates, no cursor shape or colour.
enum class Sequences : std::uint8_t { xterm, ansi_bbs };
// How a glyph goes out: as UTF-8, or as its code page 437 byte (the byte the VGA holds).
enum class GlyphEncoding : std::uint8_t { utf8, cp437 };

struct RenderOptions {
    ColourMode colour_mode = ColourMode::truecolor;
    // The Linux console: its 16 colours are set to the emulated palette's through the console's
    // own palette sequence, so a palette change recolours the screen without repainting cells.
    bool console_palette = false;
    CursorShape cursor_shape = CursorShape::underline;
    // The same for a terminal that answers OSC 4: its 16 colours are set by OSC 4, one entry per
    // change, so the fade and the pulse cost a few OSC strings a frame rather than every cell.
    bool terminal_palette = false;
    // Each frame between the synchronized update's marks (mode 2026).
    bool synchronized_updates = true;
    // The cursor drawn in the foreground colour of the cell under it (OSC 12), as the VGA draws
    // it, rather than in the terminal's own cursor colour, which may be that cell's background.
    bool cursor_colour = false;
    Sequences sequences = Sequences::xterm;
    GlyphEncoding glyphs = GlyphEncoding::utf8;
    // Who the notice of a small terminal names: the program ("telvo-appgen needs a terminal of
    // 80 x 25."), and the window to make larger ("Make the window 25 rows tall.").
    const char* program_name = "telvo-appgen";
    const char* window_name = "the window";
};

// The code page 437 byte sent for a character: itself, but for the few bytes an ANSI-BBS client
// acts on as controls (BEL, BS, HT, LF, FF, CR, ESC and DEL), which go out as the glyph most
// like theirs.
std::uint8_t cp437_wire_byte(std::uint8_t character);

// The size a terminal must have to show the whole screen.
inline constexpr int needed_columns = screen_columns;
inline constexpr int needed_rows = screen_rows;

class Renderer {
public:
    explicit Renderer(RenderOptions options);

    // The bytes that make a terminal of `columns` x `rows` show `frame`, one synchronized update;
    // empty when the terminal already shows it. A terminal smaller than the screen gets a notice
    // instead, once per size: what is needed, what the terminal is, how to get there (the window
    // made that much larger; one row short, in tmux, its status line off) and how to leave
    // (Ctrl-C). A change of size repaints the whole terminal.
    std::string_view render(const Frame& frame, int columns, int rows);

    // What the terminal shows is no longer known (it was resized, or used by someone else while
    // the program was stopped): the next render repaints it whole.
    void invalidate();

    // The bytes that write the rows a finished program leaves on its screen (from its first row
    // with something on it to its last, each up to its last such cell) on the terminal's normal
    // screen, in their colours, then reset the attributes and end the line. Black backgrounds are
    // left to the terminal's own, so the lines read like the rest of the user's screen.
    std::string_view farewell(const Frame& frame);

    // Where the screen's top-left cell stands on a terminal of that size (0-based), and whether the
    // whole screen fits on it.
    static int left_margin(int columns);
    static int top_margin(int rows);
    static bool fits(int columns, int rows) { return columns >= needed_columns && rows >= needed_rows; }

    // The longest render, counted from what each part can send at most: for every cell a cursor
    // move (CUP with two five-digit numbers, the largest a terminal's size can be), both colours
    // in 24-bit form, a rewritten gap of up to three cells and a UTF-8 glyph of up to three bytes;
    // once a frame the synchronized update's markers, the reset and clear of a repaint, the
    // sixteen palette entries (OSC 4, longer than the Linux console's), the cursor's shape,
    // colour, move and show; or, instead of the
    // cells, the notice of a small terminal. The farewell sends per cell at most a background
    // and a foreground of its own and the glyph, and ends each row, after a carriage return.
    static constexpr std::size_t cup_bytes = 2 + 5 + 1 + 5 + 1;  // ESC [ row ; column H
    static constexpr std::size_t colours_bytes = 2 + 16 + 1 + 16 + 1;  // ESC [ 38;2;r;g;b ; 48;2;r;g;b m
    static constexpr std::size_t palette_entry_bytes = 4 + 3 + 17 + 2;  // ESC ] 4 ; n ; rgb:rr/gg/bb ST
    static constexpr std::size_t cursor_colour_bytes = 5 + 17 + 2;  // ESC ] 12 ; rgb:rr/gg/bb ST
    static constexpr std::size_t worst_cell_bytes = cup_bytes + colours_bytes + 3 + 3;
    static constexpr std::size_t worst_frame_bytes = 8 + 8 + 4 + colours_bytes + 4 + 16 * palette_entry_bytes + 5 +
                                                     cursor_colour_bytes + cup_bytes + 6 +
                                                     static_cast<std::size_t>(screen_cells) * worst_cell_bytes;
    static constexpr std::size_t worst_notice_bytes = 14 + 24 * (cup_bytes + 64);  // up to 24 lines of 64
    static constexpr std::size_t worst_farewell_bytes =
        1 + static_cast<std::size_t>(screen_cells) * (19 + 19 + 3) + static_cast<std::size_t>(screen_rows) * 6;
    // Largest number of bytes one render can produce.
    static constexpr std::size_t capacity_bytes = 160 * 1024;
    static_assert(capacity_bytes >= worst_frame_bytes &&
                      capacity_bytes >= worst_notice_bytes + 16 * palette_entry_bytes + 16 &&
                      capacity_bytes >= worst_farewell_bytes,
                  "a render never outgrows the output buffer");

private:
    // A colour as the terminal is told it: 0xRRGGBB, or a 256- or 16-colour index.
    using ColourKey = std::uint32_t;
    static constexpr ColourKey unknown_colour = 0xFFFF'FFFFU;
    static constexpr ColourKey any_colour = 0xFFFF'FFFEU;  // the foreground of a blank glyph

    struct ShownCell {
        std::uint8_t character;
        ColourKey foreground;
        ColourKey background;
        friend bool operator==(const ShownCell&, const ShownCell&) = default;
    };

    // What the cells were last painted from, so that a frame is compared with it without visiting
    // every cell: the cells, each text colour's palette entry and the colour it was shown in, and
    // for each text colour the cells that show it (the foreground of a glyph that is not blank,
    // or the background), one bit a cell.
    struct Painted {
        static constexpr int words = (screen_cells + 63) / 64;
        Cell cells[screen_cells];
        ColourTriple entries[16];
        ColourKey keys[16];
        std::uint64_t shows[16][words];

        void index(std::size_t at, Cell cell) { mark(at, cell, true); }
        void unindex(std::size_t at, Cell cell) { mark(at, cell, false); }
        void mark(std::size_t at, Cell cell, bool set) {
            const std::uint64_t bit = std::uint64_t{1} << (at % 64);
            std::uint64_t& background = shows[(cell.attribute >> 4) & 7][at / 64];
            background = set ? background | bit : background & ~bit;
            if (blank_glyph(cell.character)) return;
            std::uint64_t& foreground = shows[cell.attribute & 15][at / 64];
            foreground = set ? foreground | bit : foreground & ~bit;
        }
    };

    void put(std::string_view bytes) {
        // The capacity covers the largest frame (see worst_frame_bytes): a byte dropped here would
        // leave the terminal showing something else than the renderer believes.
        if (bytes.size() > capacity_bytes - used_) std::abort();
        std::memcpy(out_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void put_number(unsigned value);
    void move_to(int column, int row);  // 1-based terminal coordinates
    void set_colours(ColourKey foreground, ColourKey background);
    void set_colours_bbs(ColourKey foreground, ColourKey background);
    void put_glyph(std::uint8_t character);
    bool bbs() const { return options_.sequences == Sequences::ansi_bbs; }
    void put_colour(ColourKey key, bool background);
    ColourKey key_of(ColourTriple colour) const;
    void paint_cells(const Frame& frame, bool whole);
    void paint_notice(int columns, int rows);
    void place_cursor(const Frame& frame);
    void update_console_palette(const Frame& frame);
    void put_rgb(Rgb8 rgb);  // rgb:rr/gg/bb
    bool palette_mode() const { return options_.console_palette || options_.terminal_palette; }

    RenderOptions options_;
    std::unique_ptr<char[]> out_;
    std::size_t used_ = 0;
    std::unique_ptr<ShownCell[]> shown_;
    std::unique_ptr<Painted> painted_;
    std::unique_ptr<Utf8Glyph[]> glyphs_;  // each character as the terminal is sent it
    bool shown_valid_ = false;  // false: the next render repaints everything
    int columns_ = 0;  // the size last painted for
    int rows_ = 0;
    bool notice_shown_ = false;
    // What the terminal was last told: colours, cursor place (0 when not known), cursor state.
    ColourKey foreground_ = unknown_colour;
    ColourKey background_ = unknown_colour;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
    bool cursor_shape_sent_ = false;
    Rgb8 console_palette_[16] = {};
    bool console_palette_valid_ = false;
    Rgb8 cursor_colour_ = {};
    bool cursor_colour_set_ = false;  // an OSC 12 of ours is in effect
    bool cursor_colour_known_ = false;  // and cursor_colour_ is what the terminal has
};

}  // namespace telvo
