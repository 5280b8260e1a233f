// The VGA text-mode rasteriser: see rasteriser.hpp for what the card does.
#include "host/vga/rasteriser.hpp"

#include <cstring>

#include "host/vga/font.hpp"

namespace telvo::vga {

namespace {

std::uint32_t colour_of(const ColourTriple* palette, int colour) {
    const ColourTriple& t = palette[palette_entry_of_colour(colour)];
    return static_cast<std::uint32_t>(dac_to_8bit(t.red)) << 16 |
           static_cast<std::uint32_t>(dac_to_8bit(t.green)) << 8 | dac_to_8bit(t.blue);
}

// The line-drawing range, whose ninth column repeats the eighth.
constexpr bool repeats_eighth_column(std::uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

inline void put(std::uint8_t* pixel, std::uint32_t rgb) {
    pixel[0] = static_cast<std::uint8_t>(rgb >> 16);
    pixel[1] = static_cast<std::uint8_t>(rgb >> 8);
    pixel[2] = static_cast<std::uint8_t>(rgb);
}

}  // namespace

Rasteriser::Rasteriser() {
    std::memset(pixels_, 0, sizeof pixels_);
    invalidate();
}

void Rasteriser::invalidate() {
    for (ShownCell& cell : shown_) cell.valid = false;
}

CellRect Rasteriser::rasterise(const Frame& frame, std::uint64_t display_frame) {
    // The 16 colours once per frame, rather than a palette look-up per cell.
    std::uint32_t colours[16];
    for (int c = 0; c < 16; ++c) colours[c] = colour_of(frame.palette, c);
    const bool blink_on = (display_frame / blink_half_period_frames) % 2 == 0;
    const bool cursor_on = (display_frame / cursor_half_period_frames) % 2 == 0;
    const int cursor_index = frame.cursor_visible && frame.cursor_column >= 1 && frame.cursor_column <= screen_columns &&
                                     frame.cursor_row >= 1 && frame.cursor_row <= screen_rows
                                 ? (frame.cursor_row - 1) * screen_columns + (frame.cursor_column - 1)
                                 : -1;

    CellRect changed{screen_columns, screen_rows, 0, 0};
    bool blinking = cursor_index >= 0;
    for (int i = 0; i < screen_cells; ++i) {
        const Cell cell = frame.cells[i];
        const bool blinks = (cell.attribute & 0x80) != 0;
        blinking = blinking || blinks;
        ShownCell shown{};
        shown.valid = true;
        shown.character = cell.character;
        shown.background = colours[(cell.attribute >> 4) & 7];
        const std::uint32_t foreground = colours[cell.attribute & 15];
        shown.foreground = blinks && !blink_on ? shown.background : foreground;
        shown.cursor = i == cursor_index && cursor_on;
        shown.cursor_colour = shown.cursor ? foreground : 0;
        // Glyph pixels in the background colour look like a blank: the same picture, no redraw.
        if (shown.foreground == shown.background) shown.character = 0;
        if (shown == shown_[i]) continue;
        shown_[i] = shown;
        draw_cell(i, shown);
        const int column = i % screen_columns;
        const int row = i / screen_columns;
        if (column < changed.first_column) changed.first_column = column;
        if (column + 1 > changed.end_column) changed.end_column = column + 1;
        if (row < changed.first_row) changed.first_row = row;
        changed.end_row = row + 1;
    }
    has_blinking_ = blinking;
    if (changed.end_row == 0) return CellRect{0, 0, 0, 0};
    return changed;
}

void Rasteriser::draw_cell(int index, const ShownCell& cell) {
    const int column = index % screen_columns;
    const int row = index / screen_columns;
    std::uint8_t* top = pixels_ + row * cell_height_px * image_pitch_bytes + column * cell_width_px * bytes_per_pixel;
    const std::uint8_t* glyph = font_rows[cell.character];
    const bool ninth_repeats = repeats_eighth_column(cell.character);
    for (int line = 0; line < cell_height_px; ++line) {
        std::uint8_t* pixel = top + line * image_pitch_bytes;
        if (cell.cursor && line >= cursor_first_line && line <= cursor_last_line) {
            for (int x = 0; x < cell_width_px; ++x) put(pixel + x * bytes_per_pixel, cell.cursor_colour);
            continue;
        }
        const unsigned bits = glyph[line];
        for (int x = 0; x < 8; ++x) put(pixel + x * bytes_per_pixel, (bits >> (7 - x)) & 1 ? cell.foreground : cell.background);
        put(pixel + 8 * bytes_per_pixel, ninth_repeats && (bits & 1) ? cell.foreground : cell.background);
    }
}

}  // namespace telvo::vga
