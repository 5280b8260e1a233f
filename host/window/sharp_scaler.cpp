// Sharp scaling: see sharp_scaler.hpp.
#include "host/window/sharp_scaler.hpp"

#include <algorithm>

namespace telvo {

namespace {

// A tap's weight (1/256ths of the second source) in 1/16ths.
inline unsigned sixteenths(unsigned weight) { return (weight + 8U) >> 4; }

constexpr int ground_lane_shift = 48;
constexpr std::uint64_t colour_lanes = (std::uint64_t{1} << ground_lane_shift) - 1;
// The rounding's 128 in each colour lane.
constexpr std::uint64_t rounding = 128 | std::uint64_t{128} << 16 | std::uint64_t{128} << 32;

// A colour (0xRRGGBB) spread into the colour lanes.
inline std::uint64_t spread(std::uint32_t rgb) {
    return std::uint64_t{rgb & 0xFF} | std::uint64_t{(rgb >> 8) & 0xFF} << 16 | std::uint64_t{(rgb >> 16) & 0xFF} << 32;
}

// An output pixel from its sums down (rounding included) and the ground's spread colour.
inline std::uint32_t shade(std::uint64_t sums, std::uint64_t ground) {
    const std::uint64_t whole = (sums & colour_lanes) + (sums >> ground_lane_shift) * ground;
    return static_cast<std::uint32_t>((whole >> 40) & 0xFF) << 16 |
           static_cast<std::uint32_t>((whole >> 24) & 0xFF) << 8 | static_cast<std::uint32_t>((whole >> 8) & 0xFF);
}

}  // namespace

SharpScaler::SharpScaler(int source_width, int source_height)
    : source_width_(source_width), source_height_(source_height) {}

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
    output_width_ = std::clamp(width, 1, 0xFFFF);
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
        pass->sums.assign(columns, 0);
        pass->source_row = -1;
    }
    row_sums_.assign(columns, 0);
    // A run ends at a pixel of another kind: at most half the columns (rounded up) of runs a
    // row. Text shows the ground blended in a fraction of its pixels; a picture with more
    // than half of them is scaled whole in place of recoloured.
    runs_.assign((columns + 1) / 2 * rows + columns, Run{0, 0, false});
    blends_.assign(columns * rows / 2 + columns, 0);
    row_runs_.assign(rows, 0);
    row_blends_.assign(rows, 0);
    run_count_.assign(rows, 0);
    runs_stale_.assign(rows, 1);
    forget_runs();
}

void SharpScaler::forget_runs() {
    runs_used_ = 0;
    blends_used_ = 0;
    std::fill(runs_stale_.begin(), runs_stale_.end(), std::uint8_t{1});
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

void SharpScaler::take_colours(const std::uint32_t* colours, std::uint8_t ground) {
    for (int e = 0; e < 256; ++e) entry_sums_[e] = spread(colours[e]);
    entry_sums_[ground] = Sums{1} << ground_lane_shift;
}

void SharpScaler::pass_across(const std::uint8_t* entries, int row, int from_x, int to_x, RowPass& pass) {
    const Tap* __restrict taps = column_taps_.data();
    const std::uint8_t* __restrict shown = entries + row * source_width_;
    const Sums* __restrict colour = entry_sums_;
    Sums* __restrict sums = pass.sums.data();
    for (int x = from_x; x < to_x; ++x) {
        const Tap& tap = taps[x];
        const unsigned second = sixteenths(tap.weight);
        sums[x] = (16U - second) * colour[shown[tap.first]] + second * colour[shown[tap.second]];
    }
    pass.source_row = row;
}

unsigned SharpScaler::pass_rows(const std::uint8_t* entries, int y, int from_x, int to_x) {
    const Tap& tap = row_taps_[static_cast<std::size_t>(y)];
    if (top_.source_row != tap.first) {
        if (bottom_.source_row == tap.first)
            std::swap(top_, bottom_);
        else
            pass_across(entries, tap.first, from_x, to_x, top_);
    }
    // A row that samples one source row alone takes it with the whole weight.
    const unsigned down = tap.second == tap.first ? 0U : sixteenths(tap.weight);
    if (down != 0 && bottom_.source_row != tap.second) pass_across(entries, tap.second, from_x, to_x, bottom_);
    return down;
}

PixelRect SharpScaler::scale(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground,
                             PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    take_colours(colours, ground);
    const Sums ground_colour = spread(colours[ground]);
    const int x0 = out_rect.x;
    const int x1 = out_rect.x + out_rect.width;
    top_.source_row = -1;
    bottom_.source_row = -1;
    for (int y = out_rect.y; y < out_rect.y + out_rect.height; ++y) {
        const unsigned down = pass_rows(entries, y, x0, x1);
        const unsigned up = 16U - down;
        const Sums* __restrict top = top_.sums.data();
        const Sums* __restrict bottom = (down == 0 ? top_ : bottom_).sums.data();
        std::uint32_t* __restrict out = to.pixels + static_cast<std::ptrdiff_t>(y) * to.pitch_px;
        for (int x = x0; x < x1; ++x) out[x] = shade(up * top[x] + down * bottom[x] + rounding, ground_colour);
        runs_stale_[static_cast<std::size_t>(y)] = 1;
    }
    return out_rect;
}

PixelRect SharpScaler::recolour_ground(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground,
                                       PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    take_colours(colours, ground);
    // The rows that a scale rewrote are found again first, all of them again if what is kept
    // runs out on the way; a picture with more blended pixels than that holds is scaled instead.
    for (int attempt = 0;; ++attempt) {
        top_.source_row = -1;
        bottom_.source_row = -1;
        bool full = false;
        for (int y = out_rect.y; y < out_rect.y + out_rect.height && !full; ++y)
            if (runs_stale_[static_cast<std::size_t>(y)] != 0) full = !find_ground_runs(entries, y);
        if (!full) break;
        forget_runs();
        if (attempt == 1) return scale(entries, colours, ground, changed, to);
    }
    const std::uint32_t ground_rgb = colours[ground];
    const Sums ground_colour = spread(ground_rgb);
    const int from = out_rect.x;
    const int to_x = out_rect.x + out_rect.width;
    // Each row's runs in order across, so that its pixels are written from left to right.
    for (int y = out_rect.y; y < out_rect.y + out_rect.height; ++y) {
        const auto row = static_cast<std::size_t>(y);
        std::uint32_t* __restrict out = to.pixels + static_cast<std::ptrdiff_t>(y) * to.pitch_px;
        const Run* run = runs_.data() + row_runs_[row];
        const Sums* __restrict blend = blends_.data() + row_blends_[row];
        for (int r = 0; r < run_count_[row]; ++r, ++run) {
            const int begin = std::max<int>(run->begin, from);
            const int end = std::min<int>(run->end, to_x);
            if (!run->blended) {
                if (begin < end) std::fill(out + begin, out + end, ground_rgb);
                continue;
            }
            const Sums* __restrict sums = blend + (begin - run->begin);
            for (int x = begin; x < end; ++x, ++sums) out[x] = shade(*sums, ground_colour);
            blend += run->end - run->begin;
        }
    }
    return out_rect;
}

bool SharpScaler::find_ground_runs(const std::uint8_t* entries, int y) {
    const unsigned down = pass_rows(entries, y, 0, output_width_);
    const unsigned up = 16U - down;
    const Sums* top = top_.sums.data();
    const Sums* bottom = (down == 0 ? top_ : bottom_).sums.data();
    Sums* sums = row_sums_.data();
    for (int x = 0; x < output_width_; ++x) sums[x] = up * top[x] + down * bottom[x] + rounding;

    const auto row = static_cast<std::size_t>(y);
    // The ground's weight of a pixel: 0 (none), 256 (every sample shows it) or between.
    const auto weight = [sums](int x) { return static_cast<unsigned>(sums[x] >> ground_lane_shift); };
    constexpr unsigned whole = 256;
    // Stretches shorter than this of ground alone, or of no ground, are worked out with the
    // pixels around them: one run in place of many short ones.
    constexpr int long_stretch = 16;
    const std::size_t first_run = runs_used_;
    const std::size_t first_blend = blends_used_;
    bool room = true;
    const auto add = [&](int begin, int end, bool blended) {
        if (begin >= end || !room) return;
        const auto count = static_cast<std::size_t>(end - begin);
        if (runs_used_ == runs_.size() || (blended && blends_used_ + count > blends_.size())) {
            room = false;
            return;
        }
        runs_[runs_used_++] = Run{static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(end), blended};
        if (blended) {
            std::copy_n(sums + begin, count, blends_.data() + blends_used_);
            blends_used_ += count;
        }
    };
    int pending = -1;  // the start of the stretch to be worked out, -1 with none
    for (int x = 0; x < output_width_;) {
        const unsigned w = weight(x);
        int end = x + 1;
        if (w == 0 || w == whole) {
            while (end < output_width_ && weight(end) == w) ++end;
            if (end - x >= long_stretch) {
                if (pending >= 0) add(pending, x, true);
                pending = -1;
                if (w == whole) add(x, end, false);
                x = end;
                continue;
            }
        } else {
            while (end < output_width_ && weight(end) != 0 && weight(end) != whole) ++end;
        }
        // A stretch to work out, unless it is no ground at the row's ends.
        if (pending < 0 && !(w == 0 && (x == 0 || end == output_width_))) pending = x;
        if (pending >= 0 && w == 0 && end == output_width_) {
            add(pending, x, true);
            pending = -1;
        }
        x = end;
    }
    if (pending >= 0) add(pending, output_width_, true);
    if (!room) {
        runs_used_ = first_run;
        blends_used_ = first_blend;
        return false;
    }
    row_runs_[row] = first_run;
    row_blends_[row] = first_blend;
    run_count_[row] = static_cast<std::uint16_t>(runs_used_ - first_run);
    runs_stale_[row] = 0;
    return true;
}

}  // namespace telvo
