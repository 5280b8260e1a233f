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
// the sources shown through the ground entry and the rest. A write of the ground entry alone
// (the pulse, on every pass) changes only the output pixels with a ground share: those that show
// the ground alone take its colour (a plain fill), those that show it beside other colours take
// their rest plus the share times the new colour. The scaler keeps each output row's runs of
// both kinds, and for the second kind their sums in the order they are drawn, found from the
// source the first time a recolouring needs the row after a scale rewrote it; the pixels without
// a ground share are not touched.
//
// The output goes to a canvas: the scaler's own image, or pixels that the caller owns and that
// keep what was written to them (a window's surface), so that nothing is copied afterwards. Only
// the part that a change of source pixels touches is redrawn. The tables and the image are sized
// when the output size changes, never per frame.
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

// Where the output goes: output pixel (x, y) at pixels[y * pitch_px + x], as 0x00RRGGBB.
struct Canvas {
    std::uint32_t* pixels;
    int pitch_px;
};

class SharpScaler {
public:
    // The source's size. Its pixels are given as the entry each shows (one byte each,
    // source_width a row) and the entries' colours (0xRRGGBB, 256 of them).
    SharpScaler(int source_width, int source_height);

    // Sizes the output (at least 1 x 1), and the scaler's own image unless `own_image` is false
    // (every scale then goes to a canvas of the caller's); the next scale must cover the whole
    // source.
    void set_output_size(int width, int height, bool own_image = true);

    // Brings the output up to date for the source pixels in `changed` (in source pixels) and
    // returns the output pixels it rewrote. Those shown through `ground` count to its share.
    PixelRect scale(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground, PixelRect changed,
                    Canvas to);
    PixelRect scale(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground, PixelRect changed) {
        return scale(entries, colours, ground, changed, own_canvas());
    }

    // The same as scale() gives when, since the last scale of these pixels, only the ground
    // entry changed colour: no source pixel shows another entry and no other entry's colour
    // changed. The canvas must hold what the scales gave. Of the rectangle returned, only the
    // pixels that show the ground are written.
    PixelRect recolour_ground(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground,
                              PixelRect changed, Canvas to);
    PixelRect recolour_ground(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground,
                              PixelRect changed) {
        return recolour_ground(entries, colours, ground, changed, own_canvas());
    }

    // The scaler's own image: width x height pixels as 0x00RRGGBB, rows top first.
    const std::uint32_t* output() const { return output_.data(); }
    Canvas own_canvas() { return Canvas{output_.data(), output_width_}; }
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
    // The sums are kept as four 16-bit lanes of one word, lowest first: blue, green and red of
    // the sources not shown through the ground entry, and the ground's weight (so that the
    // lanes' high bytes, in order, are the output pixel's bytes). No lane can carry into the next:
    // across, a lane is at most 16 x 255; down, 16 x 16 x 255 + 128 (the rounding), with the
    // ground's share added, still at most 256 x 255 + 128.
    using Sums = std::uint64_t;
    // One source row scaled across, in 1/16ths, for each output column.
    struct RowPass {
        std::vector<Sums> sums;
        int source_row = -1;
    };
    // A run of output pixels [begin, end) of one kind: blended (their sums kept in order) or the
    // ground alone.
    struct Run {
        std::uint16_t begin;
        std::uint16_t end;
        bool blended;
    };
    // The output pixels that sample any source pixel of `changed`.
    PixelRect output_rect(PixelRect changed) const;
    // Each entry's colour as sums of weight 1 (the ground's: its weight alone), for the passes.
    void take_colours(const std::uint32_t* colours, std::uint8_t ground);
    void pass_across(const std::uint8_t* entries, int row, int from_x, int to_x, RowPass& pass);
    // Scales across the source rows that output row `y` samples, over columns [from_x, to_x),
    // into top_ and, when it samples two, bottom_ (kept for the next row); returns the weight
    // of bottom_ in 1/16ths (0: top_ alone).
    unsigned pass_rows(const std::uint8_t* entries, int y, int from_x, int to_x);
    // Finds output row `y`'s runs and blended sums again from the source; false when what is
    // kept has no room left (the row stays to be found).
    bool find_ground_runs(const std::uint8_t* entries, int y);
    // Forgets every row's runs: each is to be found again.
    void forget_runs();

    int source_width_;
    int source_height_;
    Sums entry_sums_[256] = {};
    int output_width_ = 0;
    int output_height_ = 0;
    std::vector<Tap> column_taps_;
    std::vector<Tap> row_taps_;
    // For each source column (row): the output columns (rows) [begin, end) that sample it.
    std::vector<int> column_begin_, column_end_, row_begin_, row_end_;
    std::vector<std::uint32_t> output_;
    RowPass top_, bottom_;
    std::vector<Sums> row_sums_;  // one output row's sums
    // Each output row's runs, and the sums of its blended pixels, row after row as they were
    // found (a row found again goes to the end); when either has no room left, both are
    // emptied and the rows found again in order.
    std::vector<Run> runs_;
    std::vector<Sums> blends_;
    std::size_t runs_used_ = 0;
    std::size_t blends_used_ = 0;
    std::vector<std::size_t> row_runs_, row_blends_;  // where row y's begin
    std::vector<std::uint16_t> run_count_;
    std::vector<std::uint8_t> runs_stale_;
};

}  // namespace telvo
