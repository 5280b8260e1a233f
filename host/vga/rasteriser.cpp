// The VGA text-mode rasteriser: see rasteriser.hpp for what the card does.
#include "host/vga/rasteriser.hpp"

#include <cstring>

#include "host/vga/font.hpp"

namespace telvo::vga {

namespace {

// An entry's pixel as its bytes lie in the image, R, G, B, 255, in one word to copy and compare.
std::uint32_t pixel_of(const ColourTriple& t) {
    const std::uint8_t bytes[4] = {dac_to_8bit(t.red), dac_to_8bit(t.green), dac_to_8bit(t.blue), 255};
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

// The line-drawing range, whose ninth column repeats the eighth.
constexpr bool repeats_eighth_column(std::uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

template <int bytes>
void colour_span(const std::uint8_t* entry, std::uint8_t* pixel, int count, const std::uint32_t* colours) {
    for (int x = 0; x < count; ++x) std::memcpy(pixel + x * bytes, &colours[entry[x]], bytes);
}

}  // namespace

Rasteriser::Rasteriser(PixelFormat format, int ground_entry)
    : format_(format), ground_entry_(format != PixelFormat::rgb ? ground_entry : no_ground) {
    std::memset(pixels_, 0, sizeof pixels_);
    std::memset(entries_, 0, sizeof entries_);
    std::memset(colours_, 0, sizeof colours_);
    std::memset(stale_, 0, sizeof stale_);
    invalidate();
}

void Rasteriser::invalidate() {
    for (ShownCell& cell : shown_) cell.valid = false;
    last_valid_ = false;
}

CellRect Rasteriser::rasterise(const Frame& frame, std::uint64_t display_frame) {
    const bool blink_on = (display_frame / blink_half_period_frames) % 2 == 0;
    const bool cursor_on = (display_frame / cursor_half_period_frames) % 2 == 0;
    const int cursor_index = frame.cursor_visible && frame.cursor_column >= 1 &&
                                     frame.cursor_column <= screen_columns && frame.cursor_row >= 1 &&
                                     frame.cursor_row <= screen_rows
                                 ? (frame.cursor_row - 1) * screen_columns + (frame.cursor_column - 1)
                                 : -1;

    // The entries whose colour changed since the image was coloured: only the 16 the text
    // colours are shown through can appear in it. The ground's pixels stay transparent whatever
    // its colour (colours_ keeps 0 for it).
    if (ground_entry_ != no_ground) ground_rgb_ = rgb_word(frame.palette[ground_entry_]);
    bool recoloured[palette_entries] = {};
    bool any_recoloured = false;
    for (int c = 0; c < 16; ++c) {
        const int entry = palette_entry_of_colour(c);
        if (entry == ground_entry_) continue;
        const std::uint32_t pixel = pixel_of(frame.palette[entry]);
        if (pixel == colours_[entry]) continue;
        colours_[entry] = pixel;
        recoloured[entry] = true;
        any_recoloured = true;
    }

    // The same cells as last time, no colour changed and no cell blinking: only the cursor's
    // phase can have changed what a cell shows (the form waiting for a key, the cursor blinking).
    const bool only_cursor = last_valid_ && !any_recoloured && !cells_blink_ && cursor_index == last_cursor_index_ &&
                             std::memcmp(last_cells_, frame.cells, sizeof last_cells_) == 0;
    int first_cell = 0;
    int end_cell = screen_cells;
    if (only_cursor) {
        first_cell = cursor_index < 0 ? 0 : cursor_index;
        end_cell = cursor_index < 0 ? 0 : cursor_index + 1;
    } else {
        std::memcpy(last_cells_, frame.cells, sizeof last_cells_);
        last_cursor_index_ = cursor_index;
        last_valid_ = true;
        cells_blink_ = false;
    }

    CellRect changed{screen_columns, screen_rows, 0, 0};
    bool blinking = cursor_index >= 0;
    for (int i = first_cell; i < end_cell; ++i) {
        const Cell cell = frame.cells[i];
        const bool blinks = (cell.attribute & 0x80) != 0;
        blinking = blinking || blinks;
        cells_blink_ = cells_blink_ || blinks;
        ShownCell shown{};
        shown.valid = true;
        shown.character = cell.character;
        shown.background = static_cast<std::uint8_t>(palette_entry_of_colour((cell.attribute >> 4) & 7));
        const auto foreground = static_cast<std::uint8_t>(palette_entry_of_colour(cell.attribute & 15));
        shown.foreground = blinks && !blink_on ? shown.background : foreground;
        shown.cursor = i == cursor_index && cursor_on;
        shown.cursor_entry = shown.cursor ? foreground : 0;
        // Glyph pixels in the background entry look like a blank: the same picture, no redraw.
        if (shown.foreground == shown.background) shown.character = 0;
        bool stale = false;
        if (!(shown == shown_[i])) {
            shown_[i] = shown;
            draw_entries(i, shown);
            stale = true;
        } else if (any_recoloured) {
            stale = recoloured[shown.background] || recoloured[shown.foreground] ||
                    (shown.cursor && recoloured[shown.cursor_entry]);
        }
        stale_[i] = stale;
        if (!stale) continue;
        const int column = i % screen_columns;
        const int row = i / screen_columns;
        if (column < changed.first_column) changed.first_column = column;
        if (column + 1 > changed.end_column) changed.end_column = column + 1;
        if (row < changed.first_row) changed.first_row = row;
        changed.end_row = row + 1;
    }
    has_blinking_ = blinking;
    if (changed.end_row == 0) return CellRect{0, 0, 0, 0};
    if (format_ == PixelFormat::entries) return changed;
    // The stale cells of a row side by side are coloured a pixel line at a time: a palette write
    // recolours most of the screen, as long lines.
    for (int row = changed.first_row; row < changed.end_row; ++row) {
        const bool* stale = stale_ + row * screen_columns;
        for (int column = changed.first_column; column < changed.end_column;) {
            if (!stale[column]) {
                ++column;
                continue;
            }
            int end = column + 1;
            while (end < changed.end_column && stale[end]) ++end;
            colour_cells(row, column, end);
            column = end;
        }
    }
    return changed;
}

void Rasteriser::draw_entries(int index, const ShownCell& cell) {
    const int column = index % screen_columns;
    const int row = index / screen_columns;
    std::uint8_t* top = entries_ + row * cell_height_px * image_width_px + column * cell_width_px;
    const std::uint8_t* glyph = font_rows[cell.character];
    const bool ninth_repeats = repeats_eighth_column(cell.character);
    for (int line = 0; line < cell_height_px; ++line) {
        std::uint8_t* pixel = top + line * image_width_px;
        if (cell.cursor && line >= cursor_first_line && line <= cursor_last_line) {
            std::memset(pixel, cell.cursor_entry, cell_width_px);
            continue;
        }
        const unsigned bits = glyph[line];
        for (int x = 0; x < 8; ++x) pixel[x] = (bits >> (7 - x)) & 1 ? cell.foreground : cell.background;
        pixel[8] = ninth_repeats && (bits & 1) ? cell.foreground : cell.background;
    }
}

void Rasteriser::colour_cells(int row, int first_column, int end_column) {
    const int first = row * cell_height_px * image_width_px + first_column * cell_width_px;
    const int count = (end_column - first_column) * cell_width_px;
    for (int line = 0; line < cell_height_px; ++line) {
        const int start = first + line * image_width_px;
        if (format_ == PixelFormat::rgba)
            colour_span<rgba_bytes_per_pixel>(entries_ + start, pixels_ + start * rgba_bytes_per_pixel, count,
                                              colours_);
        else
            colour_span<bytes_per_pixel>(entries_ + start, pixels_ + start * bytes_per_pixel, count, colours_);
    }
}

}  // namespace telvo::vga
