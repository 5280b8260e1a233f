// Sharp scaling of the 720 x 400 picture to the size the window shows it at: each source pixel is
// first made an integer block (the next integer multiple at or above the output size, nearest
// neighbour), and that is then sampled down to the output bilinearly. Inside a block nothing
// blends; only where two source pixels meet does an output pixel mix their colours, so the
// picture stays as sharp as the output size allows at any size and aspect. At an exact integer
// multiple the result is plain pixel replication.
//
// An output pixel is one weighted sum of its (up to) four source pixels, rounded once: the
// weights across and down are in 1/16ths, so their products are in 1/256ths and every sum of
// products times 255 stays within 16 bits. Being one sum it splits exactly into the share of
// the sources shown through the ground entry and the rest: the scaler keeps, for each output
// pixel, that share and the rest, so that a write of the ground entry alone (the pulse, on
// every pass) recolours the output with one multiply-add a channel, without reading the source
// again.
//
// The scaler keeps the output image and redraws only the part that a change of source pixels
// touches. Its tables and image are sized when the output size changes, never per frame.
#pragma once

#include <cstdint>
#include <vector>

namespace telvo {

struct PixelRect {
    int x;
    int y;
    int width;
    int height;

    constexpr bool empty() const { return width <= 0 || height <= 0; }
};

class SharpScaler {
public:
    // The source's size, and its pixels: 3 bytes each (R, G, B), `pitch_bytes` a row.
    SharpScaler(int source_width, int source_height, int pitch_bytes);

    // Sizes the output (at least 1 x 1); the next scale must cover the whole source.
    void set_output_size(int width, int height);

    // Brings the output up to date for the source pixels in `changed` (in source pixels) and
    // returns the output pixels it rewrote. `entries` tells which entry each source pixel shows
    // (one byte each, source_width a row); those shown through `ground`, whose colour is
    // `ground_rgb` (0xRRGGBB), count to its share.
    PixelRect scale(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground,
                    std::uint32_t ground_rgb, PixelRect changed);

    // The same as scale() gives when, since the last scale of these pixels, only the ground
    // entry changed colour, to `ground_rgb` (0xRRGGBB): every source pixel shown through it has
    // that colour and no other source pixel changed.
    PixelRect recolour_ground(PixelRect changed, std::uint32_t ground_rgb);

    // The output: width x height pixels as 0x00RRGGBB, rows top first.
    const std::uint32_t* output() const { return output_.data(); }
    int output_width() const { return output_width_; }
    int output_height() const { return output_height_; }

private:
    // The two source pixels an output pixel samples, and the weight of the second (0-256).
    struct Tap {
        std::uint16_t first;
        std::uint16_t second;
        std::uint16_t weight;
    };
    static void make_taps(int source_size, int output_size, std::vector<Tap>& taps, std::vector<int>& begin,
                          std::vector<int>& end);
    // One source row scaled across, in 1/16ths: the sum over its sources not shown through the
    // ground entry per channel, and the ground's weight (0-16).
    struct RowPass {
        std::vector<std::uint16_t> red, green, blue, ground;
        int source_row = -1;
    };
    // The output pixels that sample any source pixel of `changed`.
    PixelRect output_rect(PixelRect changed) const;
    void pass_across(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground, int row, int from_x,
                     int to_x, RowPass& pass) const;
    void recolour_rows(PixelRect out_rect, std::uint32_t ground_rgb);

    int source_width_;
    int source_height_;
    int pitch_bytes_;
    int output_width_ = 0;
    int output_height_ = 0;
    std::vector<Tap> column_taps_;
    std::vector<Tap> row_taps_;
    // For each source column (row): the output columns (rows) [begin, end) that sample it.
    std::vector<int> column_begin_, column_end_, row_begin_, row_end_;
    std::vector<std::uint32_t> output_;
    // For each output pixel: its sum over the sources not shown through the ground entry, with
    // the rounding's 128, per channel; and the ground's weight (0-256).
    std::vector<std::uint16_t> rest_red_, rest_green_, rest_blue_, ground_weight_;
    RowPass top_, bottom_;
};

}  // namespace telvo
