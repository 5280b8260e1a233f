// Sharp scaling: see sharp_scaler.hpp.
#include "host/window/sharp_scaler.hpp"

#include <algorithm>

namespace telvo {

SharpScaler::SharpScaler(int source_width, int source_height, int pitch_bytes, int bytes_per_pixel)
    : source_width_(source_width),
      source_height_(source_height),
      pitch_bytes_(pitch_bytes),
      bytes_per_pixel_(bytes_per_pixel) {}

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

void SharpScaler::set_output_size(int width, int height, bool own_image) {
    // Output columns are counted in 16 bits (the runs).
    output_width_ = std::clamp(width, 1, 65535);
    output_height_ = std::max(1, height);
    make_taps(source_width_, output_width_, column_taps_, column_begin_, column_end_);
    make_taps(source_height_, output_height_, row_taps_, row_begin_, row_end_);
    const auto columns = static_cast<std::size_t>(output_width_);
    const auto rows = static_cast<std::size_t>(output_height_);
    if (own_image)
        output_.assign(columns * rows, 0);
    else
        std::vector<std::uint32_t>().swap(output_);
    for (RowPass* pass : {&top_, &bottom_}) {
        for (std::vector<std::uint16_t>* row : {&pass->red, &pass->green, &pass->blue, &pass->ground})
            row->assign(columns, 0);
        pass->source_row = -1;
    }
    for (std::vector<std::uint16_t>* row : {&row_red_, &row_green_, &row_blue_, &row_ground_}) row->assign(columns, 0);
    run_capacity_ = (output_width_ + 1) / 2;
    fill_runs_.assign(static_cast<std::size_t>(run_capacity_) * rows, Run{0, 0});
    blend_runs_.assign(static_cast<std::size_t>(run_capacity_) * rows, Run{0, 0});
    for (std::vector<std::uint16_t>* sums : {&blend_red_, &blend_green_, &blend_blue_, &blend_weight_})
        sums->assign(columns * rows, 0);
    fill_count_.assign(rows, 0);
    blend_count_.assign(rows, 0);
    runs_stale_.assign(rows, 1);
}

PixelRect SharpScaler::output_rect(PixelRect changed) const {
    const int x0 = std::max(0, changed.x);
    const int y0 = std::max(0, changed.y);
    const int x1 = std::min(source_width_, changed.x + changed.width);
    const int y1 = std::min(source_height_, changed.y + changed.height);
    if (x1 <= x0 || y1 <= y0 || runs_stale_.empty()) return PixelRect{0, 0, 0, 0};
    // From the first output column (row) that samples the first changed column (row) to the
    // last that samples the last.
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
    return PixelRect{out_x0, out_y0, out_x1 - out_x0, out_y1 - out_y0};
}

namespace {

// A tap's weight (1/256ths of the second source) in 1/16ths.
inline unsigned sixteenths(unsigned weight) { return (weight + 8U) >> 4; }

// An output pixel from its rest and ground weight and the ground's colour: all in 16 bits.
inline std::uint32_t shade(std::uint16_t rest_red, std::uint16_t rest_green, std::uint16_t rest_blue,
                           std::uint16_t weight, std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    const auto r = static_cast<std::uint16_t>(rest_red + weight * red) >> 8;
    const auto g = static_cast<std::uint16_t>(rest_green + weight * green) >> 8;
    const auto b = static_cast<std::uint16_t>(rest_blue + weight * blue) >> 8;
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

}  // namespace

void SharpScaler::pass_across(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground, int row,
                              int from_x, int to_x, RowPass& pass) const {
    const std::uint8_t* pixels = source + row * pitch_bytes_;
    const std::uint8_t* shown = entries + row * source_width_;
    std::uint16_t* __restrict red = pass.red.data();
    std::uint16_t* __restrict green = pass.green.data();
    std::uint16_t* __restrict blue = pass.blue.data();
    std::uint16_t* __restrict ground_weight = pass.ground.data();
    const Tap* __restrict taps = column_taps_.data();
    for (int x = from_x; x < to_x; ++x) {
        const Tap& tap = taps[x];
        const unsigned second = sixteenths(tap.weight);
        const unsigned first = 16U - second;
        const unsigned first_rest = shown[tap.first] == ground ? 0U : first;
        const unsigned second_rest = shown[tap.second] == ground ? 0U : second;
        const std::uint8_t* a = pixels + tap.first * bytes_per_pixel_;
        const std::uint8_t* b = pixels + tap.second * bytes_per_pixel_;
        const auto i = static_cast<std::size_t>(x);
        red[i] = static_cast<std::uint16_t>(first_rest * a[0] + second_rest * b[0]);
        green[i] = static_cast<std::uint16_t>(first_rest * a[1] + second_rest * b[1]);
        blue[i] = static_cast<std::uint16_t>(first_rest * a[2] + second_rest * b[2]);
        ground_weight[i] = static_cast<std::uint16_t>(16U - first_rest - second_rest);
    }
    pass.source_row = row;
}

void SharpScaler::sum_row(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground, int y,
                          int from_x, int to_x) {
    const Tap& tap = row_taps_[static_cast<std::size_t>(y)];
    if (top_.source_row != tap.first) {
        if (bottom_.source_row == tap.first)
            std::swap(top_, bottom_);
        else
            pass_across(source, entries, ground, tap.first, from_x, to_x, top_);
    }
    // A row that samples one source row alone takes it as both.
    const bool one_row = tap.second == tap.first;
    if (!one_row && bottom_.source_row != tap.second)
        pass_across(source, entries, ground, tap.second, from_x, to_x, bottom_);
    const RowPass& lower = one_row ? top_ : bottom_;
    const auto down = static_cast<std::uint16_t>(sixteenths(tap.weight));
    const auto up = static_cast<std::uint16_t>(16U - down);
    const auto from = static_cast<std::size_t>(from_x);
    const std::uint16_t* __restrict top_red = top_.red.data() + from;
    const std::uint16_t* __restrict top_green = top_.green.data() + from;
    const std::uint16_t* __restrict top_blue = top_.blue.data() + from;
    const std::uint16_t* __restrict top_ground = top_.ground.data() + from;
    const std::uint16_t* __restrict bottom_red = lower.red.data() + from;
    const std::uint16_t* __restrict bottom_green = lower.green.data() + from;
    const std::uint16_t* __restrict bottom_blue = lower.blue.data() + from;
    const std::uint16_t* __restrict bottom_ground = lower.ground.data() + from;
    std::uint16_t* __restrict red = row_red_.data() + from;
    std::uint16_t* __restrict green = row_green_.data() + from;
    std::uint16_t* __restrict blue = row_blue_.data() + from;
    std::uint16_t* __restrict weight = row_ground_.data() + from;
    const int count = to_x - from_x;
    // Channel by channel: short loops that the compiler vectorises.
    for (int x = 0; x < count; ++x) red[x] = static_cast<std::uint16_t>(up * top_red[x] + down * bottom_red[x] + 128);
    for (int x = 0; x < count; ++x)
        green[x] = static_cast<std::uint16_t>(up * top_green[x] + down * bottom_green[x] + 128);
    for (int x = 0; x < count; ++x)
        blue[x] = static_cast<std::uint16_t>(up * top_blue[x] + down * bottom_blue[x] + 128);
    for (int x = 0; x < count; ++x)
        weight[x] = static_cast<std::uint16_t>(up * top_ground[x] + down * bottom_ground[x]);
}

PixelRect SharpScaler::scale(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground,
                             std::uint32_t ground_rgb, PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    const int x0 = out_rect.x;
    const int x1 = out_rect.x + out_rect.width;
    const auto red = static_cast<std::uint16_t>((ground_rgb >> 16) & 0xFF);
    const auto green = static_cast<std::uint16_t>((ground_rgb >> 8) & 0xFF);
    const auto blue = static_cast<std::uint16_t>(ground_rgb & 0xFF);
    top_.source_row = -1;
    bottom_.source_row = -1;
    for (int y = out_rect.y; y < out_rect.y + out_rect.height; ++y) {
        sum_row(source, entries, ground, y, x0, x1);
        const auto from = static_cast<std::size_t>(x0);
        const std::uint16_t* __restrict rest_red = row_red_.data() + from;
        const std::uint16_t* __restrict rest_green = row_green_.data() + from;
        const std::uint16_t* __restrict rest_blue = row_blue_.data() + from;
        const std::uint16_t* __restrict weight = row_ground_.data() + from;
        std::uint32_t* __restrict out = to.pixels + static_cast<std::ptrdiff_t>(y) * to.pitch_px + x0;
        const int count = x1 - x0;
        for (int x = 0; x < count; ++x)
            out[x] = shade(rest_red[x], rest_green[x], rest_blue[x], weight[x], red, green, blue);
        runs_stale_[static_cast<std::size_t>(y)] = 1;
    }
    return out_rect;
}

PixelRect SharpScaler::recolour_ground(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground,
                                       std::uint32_t ground_rgb, PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    const auto red = static_cast<std::uint16_t>((ground_rgb >> 16) & 0xFF);
    const auto green = static_cast<std::uint16_t>((ground_rgb >> 8) & 0xFF);
    const auto blue = static_cast<std::uint16_t>(ground_rgb & 0xFF);
    const int from = out_rect.x;
    const int to_x = out_rect.x + out_rect.width;
    top_.source_row = -1;
    bottom_.source_row = -1;
    for (int y = out_rect.y; y < out_rect.y + out_rect.height; ++y) {
        const auto row = static_cast<std::size_t>(y);
        if (runs_stale_[row] != 0) find_ground_runs(source, entries, ground, y);
        std::uint32_t* const out = to.pixels + static_cast<std::ptrdiff_t>(y) * to.pitch_px;
        const Run* runs = fill_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
        for (int r = 0; r < fill_count_[row]; ++r) {
            const int begin = std::max<int>(runs[r].begin, from);
            const int end = std::min<int>(runs[r].end, to_x);
            if (begin < end) std::fill(out + begin, out + end, ground_rgb);
        }
        runs = blend_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
        const std::size_t sums = row * static_cast<std::size_t>(output_width_);
        const std::uint16_t* __restrict rest_red = blend_red_.data() + sums;
        const std::uint16_t* __restrict rest_green = blend_green_.data() + sums;
        const std::uint16_t* __restrict rest_blue = blend_blue_.data() + sums;
        const std::uint16_t* __restrict weight = blend_weight_.data() + sums;
        for (int r = 0; r < blend_count_[row]; ++r) {
            const int length = runs[r].end - runs[r].begin;
            const int begin = std::max<int>(runs[r].begin, from);
            const int end = std::min<int>(runs[r].end, to_x);
            const int skip = begin - runs[r].begin;
            std::uint32_t* __restrict pixel = out + begin;
            for (int x = 0; x < end - begin; ++x)
                pixel[x] = shade(rest_red[skip + x], rest_green[skip + x], rest_blue[skip + x], weight[skip + x], red,
                                 green, blue);
            rest_red += length;
            rest_green += length;
            rest_blue += length;
            weight += length;
        }
    }
    return out_rect;
}

void SharpScaler::find_ground_runs(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground,
                                   int y) {
    sum_row(source, entries, ground, y, 0, output_width_);
    const auto row = static_cast<std::size_t>(y);
    const std::uint16_t* weight = row_ground_.data();
    Run* fills = fill_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
    Run* blends = blend_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
    const std::size_t sums = row * static_cast<std::size_t>(output_width_);
    int fill_count = 0;
    int blend_count = 0;
    int summed = 0;
    // The ground's whole weight: every sample of the pixel shows it.
    constexpr std::uint16_t whole = 256;
    // Stretches shorter than this of ground alone, or of no ground, are worked out with the
    // pixels around them: one run in place of many short ones.
    constexpr int long_stretch = 16;
    const auto add_blend = [&](int begin, int end) {
        if (begin >= end) return;
        const auto from = static_cast<std::size_t>(begin);
        const auto count = static_cast<std::size_t>(end - begin);
        const std::size_t at = sums + static_cast<std::size_t>(summed);
        std::copy_n(row_red_.data() + from, count, blend_red_.data() + at);
        std::copy_n(row_green_.data() + from, count, blend_green_.data() + at);
        std::copy_n(row_blue_.data() + from, count, blend_blue_.data() + at);
        std::copy_n(row_ground_.data() + from, count, blend_weight_.data() + at);
        summed += end - begin;
        blends[blend_count++] = Run{static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(end)};
    };
    int pending = -1;  // the start of the stretch to be worked out, -1 with none
    for (int x = 0; x < output_width_;) {
        const std::uint16_t w = weight[x];
        int end = x + 1;
        if (w == 0 || w == whole) {
            while (end < output_width_ && weight[end] == w) ++end;
            if (end - x >= long_stretch) {
                if (pending >= 0) add_blend(pending, x);
                pending = -1;
                if (w == whole) fills[fill_count++] = Run{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(end)};
                x = end;
                continue;
            }
        } else {
            while (end < output_width_ && weight[end] != 0 && weight[end] != whole) ++end;
        }
        // A stretch to work out, unless it is no ground at the row's ends.
        if (pending < 0 && !(w == 0 && (x == 0 || end == output_width_))) pending = x;
        if (pending >= 0 && w == 0 && end == output_width_) {
            add_blend(pending, x);
            pending = -1;
        }
        x = end;
    }
    if (pending >= 0) add_blend(pending, output_width_);
    fill_count_[row] = static_cast<std::uint16_t>(fill_count);
    blend_count_[row] = static_cast<std::uint16_t>(blend_count);
    runs_stale_[row] = 0;
}

}  // namespace telvo
