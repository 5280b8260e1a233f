// Sharp scaling: see sharp_scaler.hpp.
#include "host/window/sharp_scaler.hpp"

#include <algorithm>

namespace telvo {

namespace {

inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight_b) {
    if (weight_b == 0 || a == b) return a;
    const std::uint32_t weight_a = 256 - weight_b;
    const std::uint32_t red = (((a >> 16) & 0xFF) * weight_a + ((b >> 16) & 0xFF) * weight_b + 128) >> 8;
    const std::uint32_t green = (((a >> 8) & 0xFF) * weight_a + ((b >> 8) & 0xFF) * weight_b + 128) >> 8;
    const std::uint32_t blue = ((a & 0xFF) * weight_a + (b & 0xFF) * weight_b + 128) >> 8;
    return red << 16 | green << 8 | blue;
}

inline std::uint32_t rgb_at(const std::uint8_t* pixel) {
    return static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
}

}  // namespace

SharpScaler::SharpScaler(int source_width, int source_height, int pitch_bytes)
    : source_width_(source_width), source_height_(source_height), pitch_bytes_(pitch_bytes) {}

void SharpScaler::make_taps(int source_size, int output_size, std::vector<Tap>& taps, std::vector<int>& begin,
                            std::vector<int>& end) {
    // The integer multiple at or above the output, then output pixel centres in its pixels.
    const int factor = std::max(1, (output_size + source_size - 1) / source_size);
    const std::int64_t blocks = static_cast<std::int64_t>(source_size) * factor;
    taps.assign(static_cast<std::size_t>(output_size), Tap{});
    begin.assign(static_cast<std::size_t>(source_size), output_size);
    end.assign(static_cast<std::size_t>(source_size), 0);
    for (int x = 0; x < output_size; ++x) {
        // u = (x + 1/2) * blocks / output - 1/2, in 1/256ths of a block pixel.
        std::int64_t u256 = ((2 * x + 1) * blocks * 256 / output_size - 256) / 2;
        if (u256 < 0) u256 = 0;
        const std::int64_t i = u256 / 256;
        const auto first = static_cast<int>(i / factor);
        const auto second = static_cast<int>(std::min<std::int64_t>(i + 1, blocks - 1) / factor);
        Tap& tap = taps[static_cast<std::size_t>(x)];
        tap.first = static_cast<std::uint16_t>(first);
        tap.second = static_cast<std::uint16_t>(second);
        tap.weight = second == first ? 0 : static_cast<std::uint16_t>(u256 % 256);
        if (tap.weight == 0) tap.second = tap.first;
        for (const int s : {static_cast<int>(tap.first), static_cast<int>(tap.second)}) {
            begin[static_cast<std::size_t>(s)] = std::min(begin[static_cast<std::size_t>(s)], x);
            end[static_cast<std::size_t>(s)] = std::max(end[static_cast<std::size_t>(s)], x + 1);
        }
    }
}

void SharpScaler::set_output_size(int width, int height) {
    output_width_ = std::max(1, width);
    output_height_ = std::max(1, height);
    make_taps(source_width_, output_width_, column_taps_, column_begin_, column_end_);
    make_taps(source_height_, output_height_, row_taps_, row_begin_, row_end_);
    output_.assign(static_cast<std::size_t>(output_width_) * static_cast<std::size_t>(output_height_), 0);
    row_a_.assign(static_cast<std::size_t>(output_width_), 0);
    row_b_.assign(static_cast<std::size_t>(output_width_), 0);
}

void SharpScaler::scale_row(const std::uint8_t* source_row, int from_x, int to_x, std::uint32_t* out) const {
    for (int x = from_x; x < to_x; ++x) {
        const Tap& tap = column_taps_[static_cast<std::size_t>(x)];
        const std::uint32_t a = rgb_at(source_row + tap.first * 3);
        out[x] = tap.weight == 0 ? a : mix(a, rgb_at(source_row + tap.second * 3), tap.weight);
    }
}

PixelRect SharpScaler::scale(const std::uint8_t* source, PixelRect changed) {
    const int x0 = std::max(0, changed.x);
    const int y0 = std::max(0, changed.y);
    const int x1 = std::min(source_width_, changed.x + changed.width);
    const int y1 = std::min(source_height_, changed.y + changed.height);
    if (x1 <= x0 || y1 <= y0 || output_.empty()) return PixelRect{0, 0, 0, 0};
    // The output pixels that sample any changed source pixel: the columns (rows) from the first
    // that samples the first changed column (row) to the last that samples the last.
    int out_x0 = output_width_, out_x1 = 0, out_y0 = output_height_, out_y1 = 0;
    for (int x = x0; x < x1; ++x) {
        out_x0 = std::min(out_x0, column_begin_[static_cast<std::size_t>(x)]);
        out_x1 = std::max(out_x1, column_end_[static_cast<std::size_t>(x)]);
    }
    for (int y = y0; y < y1; ++y) {
        out_y0 = std::min(out_y0, row_begin_[static_cast<std::size_t>(y)]);
        out_y1 = std::max(out_y1, row_end_[static_cast<std::size_t>(y)]);
    }
    if (out_x1 <= out_x0 || out_y1 <= out_y0) return PixelRect{0, 0, 0, 0};

    int row_a_source = -1;  // which source row row_a_ (row_b_) holds scaled across
    int row_b_source = -1;
    for (int y = out_y0; y < out_y1; ++y) {
        const Tap& tap = row_taps_[static_cast<std::size_t>(y)];
        if (row_a_source != tap.first) {
            if (row_b_source == tap.first) {
                row_a_.swap(row_b_);
                std::swap(row_a_source, row_b_source);
            } else {
                scale_row(source + tap.first * pitch_bytes_, out_x0, out_x1, row_a_.data());
                row_a_source = tap.first;
            }
        }
        std::uint32_t* out = output_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(output_width_);
        if (tap.weight == 0) {
            std::copy(row_a_.begin() + out_x0, row_a_.begin() + out_x1, out + out_x0);
            continue;
        }
        if (row_b_source != tap.second) {
            scale_row(source + tap.second * pitch_bytes_, out_x0, out_x1, row_b_.data());
            row_b_source = tap.second;
        }
        for (int x = out_x0; x < out_x1; ++x)
            out[x] = mix(row_a_[static_cast<std::size_t>(x)], row_b_[static_cast<std::size_t>(x)], tap.weight);
    }
    return PixelRect{out_x0, out_y0, out_x1 - out_x0, out_y1 - out_y0};
}

}  // namespace telvo
