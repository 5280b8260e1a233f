// The renderer. Cells are compared by what the terminal would show for them (glyph, and colour
// after the palette and the colour mode), so a palette write repaints exactly the cells whose
// shown colour it changes, and a frame the terminal already shows costs nothing.
#include "host/ansi/renderer.hpp"

#include <bit>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "console/cp437.hpp"
#include "console/farewell_rows.hpp"

namespace telvo {

namespace {

constexpr std::string_view sync_begin = "\x1b[?2026h";  // synchronized update: hold the display...
constexpr std::string_view sync_end = "\x1b[?2026l";  // ...until the whole frame is in

}  // namespace

std::uint8_t cp437_wire_byte(std::uint8_t character) {
    switch (character) {
    case 0x07: return 0xF9;  // bullet: the small middle dot
    case 0x08: return 0xDB;  // inverse bullet: the full block
    case 0x09: return 'o';  // circle
    case 0x0A: return 0xDB;  // inverse circle
    case 0x0C: return '+';  // female sign
    case 0x0D: return 0x0E;  // quaver: the pair of quavers
    case 0x1B: return 0x11;  // left arrow: the left-pointing triangle
    case 0x7F: return 0x1E;  // house: the up-pointing triangle
    default: return character;
    }
}

Renderer::Renderer(RenderOptions options)
    : options_(options),
      out_(new char[capacity_bytes]),
      shown_(new ShownCell[screen_cells]),
      painted_(std::make_unique<Painted>()),
      glyphs_(std::make_unique<Utf8Glyph[]>(256)) {
    // Each character's bytes on the wire, looked up once here rather than at every cell.
    for (std::size_t c = 0; c < 256; ++c) {
        const auto character = static_cast<std::uint8_t>(c);
        glyphs_[c] = options_.glyphs == GlyphEncoding::cp437
                         ? Utf8Glyph{{static_cast<char>(cp437_wire_byte(character)), 0, 0, 0}, 1}
                         : cp437_utf8(character);
    }
}

int Renderer::left_margin(int columns) { return columns > needed_columns ? (columns - needed_columns) / 2 : 0; }
int Renderer::top_margin(int rows) { return rows > needed_rows ? (rows - needed_rows) / 2 : 0; }

void Renderer::invalidate() {
    shown_valid_ = false;
    notice_shown_ = false;
    foreground_ = background_ = unknown_colour;
    cursor_column_ = cursor_row_ = 0;
    cursor_visible_ = -1;
    cursor_shape_sent_ = false;
    console_palette_valid_ = false;
    cursor_colour_known_ = false;
}

void Renderer::put_number(unsigned value) {
    char text[10];  // the most digits an unsigned takes, written from the end
    char* first = text + sizeof text;
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put(std::string_view(first, static_cast<std::size_t>(text + sizeof text - first)));
}

void Renderer::move_to(int column, int row) {
    if (column == cursor_column_ && row == cursor_row_) return;
    if (row == cursor_row_ && cursor_column_ != 0 && column > cursor_column_) {
        // CUF: forward on the same row is shorter than an absolute move.
        const auto gap = static_cast<unsigned>(column - cursor_column_);
        put("\x1b[");
        if (gap > 1) put_number(gap);
        put("C");
    } else {
        // CUP, with the parts that default to 1 left out.
        put("\x1b[");
        if (row != 1 || column != 1) put_number(static_cast<unsigned>(row));
        if (column != 1) {
            put(";");
            put_number(static_cast<unsigned>(column));
        }
        put("H");
    }
    cursor_column_ = column;
    cursor_row_ = row;
}

void Renderer::put_colour(ColourKey key, bool background) {
    if (bbs()) {
        // SGR 30-37 / 40-47 alone: the bright half is the bold or blink attribute's.
        put_number((background ? 40U : 30U) + (key & 7U));
        return;
    }
    if (palette_mode() || options_.colour_mode == ColourMode::ansi16) {
        // SGR 30-37 / 40-47, and 90-97 / 100-107 for the bright half.
        const unsigned base = key < 8 ? (background ? 40U : 30U) : (background ? 92U : 82U);
        put_number(base + key);
        return;
    }
    if (options_.colour_mode == ColourMode::palette256) {
        put(background ? "48;5;" : "38;5;");
        put_number(key);
        return;
    }
    put(background ? "48;2;" : "38;2;");
    put_number(key >> 16);
    put(";");
    put_number((key >> 8) & 0xFF);
    put(";");
    put_number(key & 0xFF);
}

void Renderer::set_colours(ColourKey foreground, ColourKey background) {
    if (bbs()) {
        set_colours_bbs(foreground, background);
        return;
    }
    const bool new_foreground = foreground != any_colour && foreground != foreground_;
    const bool new_background = background != background_;
    if (!new_foreground && !new_background) return;
    put("\x1b[");  // SGR
    if (new_foreground) put_colour(foreground, false);
    if (new_foreground && new_background) put(";");
    if (new_background) put_colour(background, true);
    put("m");
    if (new_foreground) foreground_ = foreground;
    background_ = background;
}

// ANSI.SYS has no SGR that ends bold or blink alone: losing either starts from SGR 0, which sets
// the client's default colours, and every attribute still wanted is sent after it. A key of 8-15
// is bold (foreground) or blink (background) with the colour of its low three bits.
void Renderer::set_colours_bbs(ColourKey foreground, ColourKey background) {
    const bool new_foreground = foreground != any_colour && foreground != foreground_;
    const bool new_background = background != background_;
    if (!new_foreground && !new_background) return;
    const ColourKey wanted_foreground = foreground == any_colour ? foreground_ : foreground;
    const bool bold = foreground_ != unknown_colour && foreground_ >= 8;
    const bool blink = background_ != unknown_colour && background_ >= 8;
    const bool want_bold = wanted_foreground != unknown_colour && wanted_foreground >= 8;
    const bool want_blink = background >= 8;
    const bool reset = foreground_ == unknown_colour || background_ == unknown_colour || (bold && !want_bold) ||
                       (blink && !want_blink);
    put("\x1b[");
    bool first = true;
    auto part = [&](unsigned value) {
        if (!first) put(";");
        first = false;
        put_number(value);
    };
    if (reset) {
        part(0);
        if (wanted_foreground != unknown_colour) {
            if (want_bold) part(1);
            part(30U + (wanted_foreground & 7U));
        }
        if (want_blink) part(5);
        part(40U + (background & 7U));
        // SGR 0 leaves an ANSI-BBS client's light grey on black.
        foreground_ = wanted_foreground == unknown_colour ? 7U : wanted_foreground;
    } else {
        if (new_foreground) {
            if (want_bold && !bold) part(1);
            part(30U + (foreground & 7U));
            foreground_ = foreground;
        }
        if (new_background) {
            if (want_blink && !blink) part(5);
            part(40U + (background & 7U));
        }
    }
    put("m");
    background_ = background;
}

void Renderer::put_glyph(std::uint8_t character) {
    const Utf8Glyph& glyph = glyphs_[character];
    if (capacity_bytes - used_ < sizeof glyph.bytes) {
        put(std::string_view(glyph.bytes, glyph.length));
        return;
    }
    // The most frequent write of all: the whole four bytes copied, the length kept.
    std::memcpy(out_.get() + used_, glyph.bytes, sizeof glyph.bytes);
    used_ += glyph.length;
}

Renderer::ColourKey Renderer::key_of(ColourTriple colour) const {
    const Rgb8 rgb = rgb8_of(colour);
    switch (options_.colour_mode) {
    case ColourMode::truecolor:
        return static_cast<ColourKey>(rgb.red) << 16 | static_cast<ColourKey>(rgb.green) << 8 | rgb.blue;
    case ColourMode::palette256: return static_cast<ColourKey>(nearest_256(rgb));
    case ColourMode::ansi16: break;
    }
    return static_cast<ColourKey>(nearest_16(rgb));
}

namespace {
constexpr char hex[] = "0123456789abcdef";
}  // namespace

void Renderer::put_rgb(Rgb8 rgb) {
    const char text[] = {'r',
                         'g',
                         'b',
                         ':',
                         hex[rgb.red >> 4],
                         hex[rgb.red & 15],
                         '/',
                         hex[rgb.green >> 4],
                         hex[rgb.green & 15],
                         '/',
                         hex[rgb.blue >> 4],
                         hex[rgb.blue & 15]};
    put(std::string_view(text, sizeof text));
}

void Renderer::update_console_palette(const Frame& frame) {
    for (int colour = 0; colour < 16; ++colour) {
        const Rgb8 rgb = rgb8_of(frame.palette[palette_entry_of_colour(colour)]);
        const int index = ansi_colour_of_vga(colour);
        if (console_palette_valid_ && console_palette_[index] == rgb) continue;
        console_palette_[index] = rgb;
        if (options_.terminal_palette) {
            put("\x1b]4;");  // OSC 4: one palette entry, ended by ST
            put_number(static_cast<unsigned>(index));
            put(";");
            put_rgb(rgb);
            put("\x1b\\");
            continue;
        }
        // The Linux console's palette: ESC ] P, the entry as one hex digit, then rrggbb in hex.
        const char sequence[] = {'\x1b',
                                 ']',
                                 'P',
                                 hex[index],
                                 hex[rgb.red >> 4],
                                 hex[rgb.red & 15],
                                 hex[rgb.green >> 4],
                                 hex[rgb.green & 15],
                                 hex[rgb.blue >> 4],
                                 hex[rgb.blue & 15]};
        put(std::string_view(sequence, sizeof sequence));
    }
    console_palette_valid_ = true;
}

void Renderer::paint_cells(const Frame& frame, bool whole) {
    Painted& painted = *painted_;
    // The shown colour of each text colour, worked out again only where its palette entry
    // changed; the colours whose shown colour changed are the ones whose cells are looked at.
    unsigned changed_colours = 0;
    for (int colour = 0; colour < 16; ++colour) {
        const ColourTriple entry = frame.palette[palette_entry_of_colour(colour)];
        if (!whole && entry == painted.entries[colour]) continue;
        painted.entries[colour] = entry;
        const ColourKey key =
            palette_mode() ? static_cast<ColourKey>(ansi_colour_of_vga(colour)) : key_of(entry);
        if (whole || key != painted.keys[colour]) changed_colours |= 1U << colour;
        painted.keys[colour] = key;
    }
    const ColourKey* foreground_keys = painted.keys;
    // Indexed by the attribute's top four bits: with ANSI-BBS sequences the blink bit goes out as
    // blink; elsewhere it is ignored, and the background is bits 4-6 alone.
    ColourKey background_keys[16];
    for (int colour = 0; colour < 8; ++colour) {
        background_keys[colour] = bbs() ? foreground_keys[colour] & 7U : foreground_keys[colour];
        background_keys[colour + 8] = bbs() ? background_keys[colour] | 8U : background_keys[colour];
    }
    const int left = left_margin(columns_);
    const int top = top_margin(rows_);
    const bool repaint = whole;
    auto paint = [&, repaint](std::size_t index) {
        const Cell cell = frame.cells[index];
        const std::uint8_t character = cell.character == 0 ? std::uint8_t{0x20} : cell.character;
        const ShownCell wanted{character, blank_glyph(character) ? any_colour : foreground_keys[cell.attribute & 15],
                               background_keys[(cell.attribute >> 4) & 15]};
        if (!repaint && shown_[index] == wanted) return;
        const int column = static_cast<int>(index % screen_columns);
        const int terminal_column = left + column + 1;
        const int terminal_row = top + static_cast<int>(index / screen_columns) + 1;
        // A short gap on the row is cheaper to write again than to move over, when its cells
        // need no colour change and are single bytes.
        if (!repaint && cursor_row_ == terminal_row && cursor_column_ != 0 && cursor_column_ < terminal_column &&
            terminal_column - cursor_column_ <= 3) {
            const auto gap = static_cast<std::size_t>(terminal_column - cursor_column_);
            bool rewrite = gap <= static_cast<std::size_t>(column);
            const std::size_t gap_start = index - gap;
            for (std::size_t j = gap_start; j < index && rewrite; ++j) {
                const ShownCell& s = shown_[j];
                rewrite = s.character < 0x7F && s.character >= 0x20 && s.background == background_ &&
                          (s.foreground == any_colour || s.foreground == foreground_);
            }
            if (rewrite) {
                for (std::size_t j = gap_start; j < index; ++j) {
                    const char byte = static_cast<char>(shown_[j].character);
                    put(std::string_view(&byte, 1));
                }
                cursor_column_ = terminal_column;
            }
        }
        // Most cells follow the one before with the same colours: nothing to send but the glyph.
        if (terminal_column != cursor_column_ || terminal_row != cursor_row_) move_to(terminal_column, terminal_row);
        if ((wanted.foreground != any_colour && wanted.foreground != foreground_) || wanted.background != background_)
            set_colours(wanted.foreground, wanted.background);
        put_glyph(character);
        shown_[index] = wanted;
        // Autowrap is off: at the terminal's last column the cursor stays put, so its place
        // is taken as unknown rather than guessed.
        cursor_column_ = terminal_column < columns_ ? terminal_column + 1 : 0;
    };
    // The cells to look at: every one for a repaint; otherwise those that changed since the last
    // frame, and those that show a colour whose shown colour changed. Every other cell shows what
    // it showed.
    std::uint64_t visit[Painted::words] = {};
    if (whole) {
        std::memcpy(painted.cells, frame.cells, sizeof painted.cells);
        std::memset(painted.shows, 0, sizeof painted.shows);
        for (std::size_t index = 0; index < screen_cells; ++index) painted.index(index, frame.cells[index]);
        for (std::size_t index = 0; index < screen_cells; ++index) visit[index / 64] |= std::uint64_t{1} << (index % 64);
    } else {
        if (std::memcmp(painted.cells, frame.cells, sizeof painted.cells) != 0) {
            for (std::size_t index = 0; index < screen_cells; ++index) {
                const Cell cell = frame.cells[index];
                if (cell == painted.cells[index]) continue;
                painted.unindex(index, painted.cells[index]);
                painted.index(index, cell);
                painted.cells[index] = cell;
                visit[index / 64] |= std::uint64_t{1} << (index % 64);
            }
        }
        for (int colour = 0; colour < 16; ++colour)
            if ((changed_colours & (1U << colour)) != 0)
                for (int w = 0; w < Painted::words; ++w) visit[w] |= painted.shows[colour][w];
    }
    for (int w = 0; w < Painted::words; ++w)
        for (std::uint64_t bits = visit[w]; bits != 0; bits &= bits - 1)
            paint(static_cast<std::size_t>(w) * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

void Renderer::place_cursor(const Frame& frame) {
    if (!frame.cursor_visible) {
        if (cursor_visible_ != 0) put("\x1b[?25l");  // DECTCEM: hide the cursor
        cursor_visible_ = 0;
        // OSC 112: the terminal's own cursor colour again, for whatever shows a cursor next.
        if (cursor_colour_set_) put("\x1b]112\x1b\\");
        cursor_colour_set_ = cursor_colour_known_ = false;
        return;
    }
    if (options_.cursor_colour && frame.cursor_column >= 1 && frame.cursor_column <= screen_columns &&
        frame.cursor_row >= 1 && frame.cursor_row <= screen_rows) {
        const Cell under = frame.cells[(frame.cursor_row - 1) * screen_columns + frame.cursor_column - 1];
        const Rgb8 rgb = rgb8_of(frame.palette[palette_entry_of_colour(under.attribute & 15)]);
        if (!cursor_colour_known_ || !(cursor_colour_ == rgb)) {
            put("\x1b]12;");  // OSC 12: the cursor's colour
            put_rgb(rgb);
            put("\x1b\\");
            cursor_colour_ = rgb;
            cursor_colour_set_ = cursor_colour_known_ = true;
        }
    }
    if (!cursor_shape_sent_) {
        switch (options_.cursor_shape) {
        case CursorShape::terminal_own: break;
        case CursorShape::underline: put("\x1b[3 q"); break;  // DECSCUSR 3: blinking underline
        case CursorShape::block: put("\x1b[1 q"); break;  // DECSCUSR 1: blinking block
        }
    }
    cursor_shape_sent_ = true;
    move_to(left_margin(columns_) + frame.cursor_column, top_margin(rows_) + frame.cursor_row);
    if (cursor_visible_ != 1) put("\x1b[?25h");  // DECTCEM: show the cursor
    cursor_visible_ = 1;
}

namespace {

// The size notice, laid out for the terminal it is shown in: its two sentences, each wrapped
// at blanks to the width (a size such as "80 x 25." is never split); where that does not fit,
// only the size needed ("80x25"), cut into pieces of the width if it must be.
struct NoticeLayout {
    static constexpr int max_lines = 24;
    static constexpr std::size_t max_length = 64;
    char text[max_lines][max_length];
    std::size_t length[max_lines];
    int count = 0;
};

std::size_t format_size(char* out, int width, int height, const char* between) {
    std::size_t n = 0;
    auto add_number = [&](int value) {
        const auto v = static_cast<unsigned>(value < 0 ? 0 : value);
        char digits_reversed[12];
        std::size_t k = 0;
        unsigned rest = v;
        do {
            digits_reversed[k++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        while (k > 0) out[n++] = digits_reversed[--k];
    };
    add_number(width);
    for (const char* p = between; *p != '\0'; ++p) out[n++] = *p;
    add_number(height);
    return n;
}

// Wraps words (the last one may hold blanks) into lines of at most `width`; false when a word
// is wider than that or the lines run past `max_rows`.
bool wrap_words(NoticeLayout& layout, const char* const* words, int word_count, int width, int max_rows) {
    std::size_t used = 0;
    bool open_line = false;
    for (int w = 0; w < word_count; ++w) {
        const std::size_t n = std::strlen(words[w]);
        if (n > static_cast<std::size_t>(width)) return false;
        if (open_line && used + 1 + n <= static_cast<std::size_t>(width)) {
            layout.text[layout.count - 1][used++] = ' ';
        } else {
            if (layout.count == max_rows || layout.count == NoticeLayout::max_lines) return false;
            ++layout.count;
            used = 0;
            open_line = true;
        }
        std::memcpy(layout.text[layout.count - 1] + used, words[w], n);
        used += n;
        layout.length[layout.count - 1] = used;
    }
    return true;
}

}  // namespace

void Renderer::paint_notice(int columns, int rows) {
    // Default colours on a cleared terminal, the cursor hidden, the lines centred.
    put("\x1b[0m\x1b[2J\x1b[?25l");
    if (cursor_colour_set_) put("\x1b]112\x1b\\");
    cursor_colour_set_ = cursor_colour_known_ = false;
    foreground_ = background_ = unknown_colour;
    cursor_visible_ = 0;
    char needed[24];
    char found[24];
    needed[format_size(needed, needed_columns, needed_rows, " x ")] = '\0';
    std::strcat(needed, ".");
    found[format_size(found, columns, rows, " x ")] = '\0';
    std::strcat(found, ".");
    const char* first[] = {options_.program_name, "needs", "a", "terminal", "of", needed};
    const char* second[] = {"This", "one", "is", found};
    // Make the window 80 columns wide and 25 rows tall (in tmux: tmux set status off).
    char wide[24];
    std::snprintf(wide, sizeof wide, "%d columns wide", needed_columns);
    char tall[24];
    std::snprintf(tall, sizeof tall, "%d rows tall", needed_rows);
    const bool narrow = columns < needed_columns;
    const bool short_rows = rows < needed_rows;
    const char* third[8];
    int third_count = 0;
    third[third_count++] = "Make";
    third[third_count++] = options_.window_name;
    if (narrow) third[third_count++] = wide;
    if (narrow && short_rows) third[third_count++] = "and";
    if (short_rows) third[third_count++] = tall;
    // One row short is what a tmux pane inside a terminal of 25 rows has: its status line's.
    if (rows == needed_rows - 1) third[third_count++] = "(in tmux: tmux set status off)";
    char last_word[64];
    std::snprintf(last_word, sizeof last_word, "%s.", third[third_count - 1]);
    third[third_count - 1] = last_word;
    const char* fourth[] = {"Ctrl-C", "quits."};
    NoticeLayout layout;
    const int width =
        columns < static_cast<int>(NoticeLayout::max_length) ? columns : static_cast<int>(NoticeLayout::max_length);
    // The whole notice; where it does not fit, what is needed and what the terminal is alone.
    bool whole = wrap_words(layout, first, 6, width, rows) && wrap_words(layout, second, 4, width, rows) &&
                 wrap_words(layout, third, third_count, width, rows) && wrap_words(layout, fourth, 2, width, rows);
    if (!whole) {
        layout.count = 0;
        whole = wrap_words(layout, first, 6, width, rows) && wrap_words(layout, second, 4, width, rows);
    }
    if (!whole) {
        // Too small for the sentences: the size needed alone, in pieces as wide as the terminal.
        char shortest[16];
        const std::size_t n = format_size(shortest, needed_columns, needed_rows, "x");
        layout.count = 0;
        for (std::size_t at = 0; at < n && layout.count < rows && layout.count < NoticeLayout::max_lines;
             at += static_cast<std::size_t>(width)) {
            const std::size_t piece =
                n - at < static_cast<std::size_t>(width) ? n - at : static_cast<std::size_t>(width);
            std::memcpy(layout.text[layout.count], shortest + at, piece);
            layout.length[layout.count++] = piece;
        }
    }
    const int first_row = rows > layout.count ? (rows - layout.count) / 2 + 1 : 1;
    for (int k = 0; k < layout.count; ++k) {
        move_to((columns - static_cast<int>(layout.length[k])) / 2 + 1, first_row + k);
        put(std::string_view(layout.text[k], layout.length[k]));
        cursor_column_ = 0;
    }
}

std::string_view Renderer::render(const Frame& frame, int columns, int rows) {
    used_ = 0;
    if (options_.synchronized_updates) put(sync_begin);
    const std::size_t nothing = used_;
    const bool new_size = columns != columns_ || rows != rows_;
    columns_ = columns;
    rows_ = rows;
    if (palette_mode()) update_console_palette(frame);
    if (!fits(columns, rows)) {
        if (new_size || !notice_shown_) {
            paint_notice(columns, rows);
            notice_shown_ = true;
            shown_valid_ = false;  // the screen comes back whole once it fits
        }
    } else {
        const bool whole = new_size || !shown_valid_ || notice_shown_;
        if (whole) {
            // The margins of a larger terminal are black; every cell of the screen is painted
            // afterwards, so nothing depends on how the terminal fills a cleared area.
            put("\x1b[0m");
            foreground_ = background_ = unknown_colour;
            const ColourKey black = palette_mode() ? 0 : key_of(ColourTriple{0, 0, 0});
            set_colours(any_colour, black);
            put("\x1b[2J");  // ED 2: clear the whole terminal
            cursor_column_ = cursor_row_ = 0;
        }
        notice_shown_ = false;
        paint_cells(frame, whole);
        shown_valid_ = true;
        place_cursor(frame);
    }
    if (used_ == nothing) return {};
    if (options_.synchronized_updates) put(sync_end);
    return std::string_view(out_.get(), used_);
}

std::string_view Renderer::farewell(const Frame& frame) {
    // The normal screen keeps the program's last words: here the palette has already been given
    // back, so the Linux console takes the nearest of its standard colours, and a terminal drawn
    // through its palette the colours of its mode.
    const RenderOptions saved = options_;
    if (options_.console_palette) options_.colour_mode = ColourMode::ansi16;
    options_.console_palette = options_.terminal_palette = false;
    const ColourKey black = key_of(ColourTriple{0, 0, 0});
    auto shown_foreground = [&](Cell cell) {
        return key_of(frame.palette[palette_entry_of_colour(cell.attribute & 15)]);
    };
    auto shown_background = [&](Cell cell) {
        const ColourKey key = key_of(frame.palette[palette_entry_of_colour((cell.attribute >> 4) & 7)]);
        return bbs() ? key & 7U : key;  // no blinking in the last lines
    };
    const FarewellRows rows = farewell_rows(
        frame.cells, [&](Cell cell) { return !blank_glyph(cell.character) || shown_background(cell) != black; });
    const int first = rows.first;
    const int last = rows.last;
    used_ = 0;
    // The lines start at column 1 wherever the terminal left its cursor: a terminal without an
    // alternate screen (GNU screen by default) leaves it where the program's screen had it.
    if (first <= last) put("\r");
    for (int row = first; row <= last; ++row) {
        // Each row starts in the terminal's own colours (SGR 0 was the last word before it), and
        // its default background stands for black.
        foreground_ = unknown_colour;
        background_ = black;
        const int end = rows.end[row];
        for (int column = 0; column < end; ++column) {
            const Cell cell = frame.cells[row * screen_columns + column];
            const ColourKey background = shown_background(cell);
            if (background == black) {
                if (background_ != black) {
                    // ANSI-BBS has no default background of its own: SGR 0 gives it.
                    put(bbs() ? "\x1b[0m" : "\x1b[49m");
                    if (bbs()) foreground_ = unknown_colour;
                }
                background_ = black;
            } else {
                set_colours(any_colour, background);
            }
            if (!blank_glyph(cell.character)) set_colours(shown_foreground(cell), background_);
            const std::uint8_t character = cell.character == 0 ? std::uint8_t{0x20} : cell.character;
            put_glyph(character);
        }
        put("\x1b[0m\r\n");
    }
    options_ = saved;
    foreground_ = background_ = unknown_colour;
    return std::string_view(out_.get(), used_);
}

}  // namespace telvo
