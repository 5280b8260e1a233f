// The VGA text-mode picture: a frame of the console turned into the 720 x 400 image that a VGA
// card in 80 x 25 colour text mode sends to the monitor, pixel for pixel. The window host shows
// it, the web page will, and the pictures in docs/ are made from it.
//
// What the card does, and so what this does:
// - Cells are 9 x 16 pixels: the font's 8 columns, then a ninth that repeats the eighth for the
//   line-drawing characters 0xC0-0xDF (so that their lines join) and is background otherwise.
// - Colour c is shown through DAC entry palette_entry_of_colour(c); the DAC's 6-bit components
//   become 8 bits through dac_to_8bit (console/cell.hpp), as in every host.
// - Attribute bit 7 is blink: the background is bits 4-6, and in the off phase the foreground
//   is drawn as background. The phase changes every 16 display frames (a 32-frame period).
// - The visible cursor is an underline on scan lines 13-14 of its cell in the cell's foreground
//   colour, on for 8 display frames and off for 8.
// Display frames are counted at the mode's 70.086 Hz (25.175 MHz / (800 x 449)).
//
// The image is kept between calls, as the card keeps it: a picture of DAC entries (which entry
// each pixel shows), drawn again only for the cells whose glyph or attribute shows differently,
// and the colours, filled in from the entries for those cells and for the cells shown through an
// entry whose colour changed. So a frame that changes nothing costs a compare of the cells, and
// a palette write (the pulse writes entry 0 on every pass) recolours by table look-up without
// drawing a glyph again. Nothing is allocated after construction.
//
// In the rgba format one entry can be the ground: its pixels are left transparent (0, 0, 0, 0)
// and whoever shows the image fills its colour beneath. A write of the ground entry then changes
// no pixel at all, only ground_rgb(): the pulse costs its shower a fill of one colour in place of
// a whole new image. A write of any other entry recolours as without a ground.
#pragma once

#include <cstdint>

#include "console/cell.hpp"
#include "console/host_side.hpp"

namespace telvo::vga {

inline constexpr int cell_width_px = 9;
inline constexpr int cell_height_px = 16;
inline constexpr int image_width_px = screen_columns * cell_width_px;  // 720
inline constexpr int image_height_px = screen_rows * cell_height_px;  // 400
inline constexpr int image_pixels = image_width_px * image_height_px;
inline constexpr int bytes_per_pixel = 3;  // R, G, B
inline constexpr int image_pitch_bytes = image_width_px * bytes_per_pixel;
inline constexpr int image_bytes = image_pitch_bytes * image_height_px;
// The other layout, the one a canvas takes as it is: R, G, B, 255 (0, 0, 0, 0 for the ground).
inline constexpr int rgba_bytes_per_pixel = 4;
inline constexpr int rgba_image_bytes = image_pixels * rgba_bytes_per_pixel;

// `entries`: only which entry each pixel shows (entries()); pixels() holds nothing. For one that
// colours the picture itself (the window's scaler).
enum class PixelFormat : std::uint8_t { rgb, rgba, entries };

inline constexpr int blink_half_period_frames = 16;
inline constexpr int cursor_half_period_frames = 8;
inline constexpr int cursor_first_line = 13;
inline constexpr int cursor_last_line = 14;

// The display frame shown at `time_us` after the start of the count: 70.086 frames a second.
constexpr std::uint64_t display_frame_at_us(std::uint64_t time_us) {
    return time_us * 25'175ULL / 359'200'000ULL;  // 25.175 MHz / (800 x 449 x 10^6 us)
}
// The time at which display frame `frame` starts (the inverse of display_frame_at_us).
constexpr std::uint64_t display_frame_start_us(std::uint64_t frame) {
    return (frame * 359'200'000ULL + 25'174ULL) / 25'175ULL;
}

using telvo::dac_to_8bit;
// A palette entry's colour in 8 bits a component, as one word: 0xRRGGBB.
constexpr std::uint32_t rgb_word(const ColourTriple& c) {
    return std::uint32_t{dac_to_8bit(c.red)} << 16 | std::uint32_t{dac_to_8bit(c.green)} << 8 | dac_to_8bit(c.blue);
}

// The part of the image that changed: whole cells, columns [first_column, end_column) of rows
// [first_row, end_row); empty when end_row == first_row.
struct CellRect {
    int first_column;
    int first_row;
    int end_column;
    int end_row;

    constexpr bool empty() const { return end_row <= first_row || end_column <= first_column; }
};

inline constexpr int no_ground = -1;

class Rasteriser {
public:
    // `ground_entry` (a DAC entry, rgba format only) is left transparent; no_ground: none. In the
    // entries format a ground entry is only not counted as recoloured (ground_rgb() has it).
    explicit Rasteriser(PixelFormat format = PixelFormat::rgb, int ground_entry = no_ground);

    // Brings the image to what `frame` shows in display frame `display_frame` and returns the
    // cells that were drawn again.
    CellRect rasterise(const Frame& frame, std::uint64_t display_frame);

    // Forgets what the image shows, so that the next rasterise draws every cell.
    void invalidate();

    // 720 x 400 pixels, rows top first: 3 bytes each (R, G, B), image_pitch_bytes a row; or in
    // the rgba format 4 bytes each (R, G, B, 255), rgba_image_bytes in all.
    const std::uint8_t* pixels() const { return pixels_; }

    // Which entry each pixel shows: 720 x 400 bytes, rows top first.
    const std::uint8_t* entries() const { return entries_; }

    // The ground entry's colour as the last frame gave it, 0xRRGGBB (0 without a ground).
    std::uint32_t ground_rgb() const { return ground_rgb_; }

    // True when something on the screen blinks (a blinking cell, or a visible cursor): only then
    // can the image change without a new frame, at the next phase change.
    bool has_blinking() const { return has_blinking_; }

private:
    // What one cell shows, resolved to DAC entries: equal shown cells have equal entry pictures.
    struct ShownCell {
        std::uint8_t character;
        std::uint8_t foreground;  // as drawn (the background in a blink's off phase)
        std::uint8_t background;
        std::uint8_t cursor_entry;  // the underline's, when cursor
        bool cursor;
        bool valid;

        friend bool operator==(const ShownCell&, const ShownCell&) = default;
    };

    void draw_entries(int index, const ShownCell& cell);
    // Fills the pixels of cells [first_column, end_column) of `row` in from their entries.
    void colour_cells(int row, int first_column, int end_column);

    PixelFormat format_;
    int ground_entry_;
    std::uint32_t ground_rgb_ = 0;
    ShownCell shown_[screen_cells];
    bool stale_[screen_cells];  // this rasterise colours the cell again
    std::uint32_t colours_[palette_entries];  // each entry's pixel bytes as coloured last
    std::uint8_t entries_[image_pixels];
    alignas(4) std::uint8_t pixels_[rgba_image_bytes];
    // The cells of the last frame drawn in full, for telling a frame that changes only the
    // cursor's phase.
    Cell last_cells_[screen_cells];
    int last_cursor_index_ = -1;
    bool last_valid_ = false;
    bool cells_blink_ = false;  // a cell of last_cells_ has the blink bit
    bool has_blinking_ = false;
};

}  // namespace telvo::vga
