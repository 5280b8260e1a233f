// Sharp scaling: see sharp_scaler.hpp.
#include "host/window/sharp_scaler.hpp"

#include <algorithm>

namespace telvo {

SharpScaler::SharpScaler(int source_width, int source_height, int pitch_bytes, int bytes_per_pixel)
    : source_width_(source_width),
      source_height_(source_height),
      pitch_bytes_(pitch_bytes),
      bytes_per_pixel_(bytes_per_pixel),
      slot_key_(std::size_t{1} << slot_bits, empty_slot),
      slot_class_(std::size_t{1} << slot_bits, 0),
      class_key_(class_capacity, 0),
      class_colour_(class_capacity, 0) {}

void SharpScaler::forget_classes() {
    std::fill(slot_key_.begin(), slot_key_.end(), empty_slot);
    class_count_ = 0;
    std::fill(runs_stale_.begin(), runs_stale_.end(), std::uint8_t{1});
}

int SharpScaler::class_of(Sums key) {
    constexpr std::size_t mask = (std::size_t{1} << slot_bits) - 1;
    for (std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits));;
         slot = (slot + 1) & mask) {
        if (slot_key_[slot] == key) return slot_class_[slot];
        if (slot_key_[slot] != empty_slot) continue;
        if (class_count_ == class_capacity) return -1;
        slot_key_[slot] = key;
        slot_class_[slot] = static_cast<std::uint16_t>(class_count_);
        class_key_[static_cast<std::size_t>(class_count_)] = key;
        return class_count_++;
    }
}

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
        pass->sums.assign(columns, 0);
        pass->source_row = -1;
    }
    source_sums_.assign(static_cast<std::size_t>(source_width_), 0);
    row_sums_.assign(columns, 0);
    run_capacity_ = (output_width_ + 1) / 2;
    fill_runs_.assign(static_cast<std::size_t>(run_capacity_) * rows, Run{0, 0});
    blend_runs_.assign(static_cast<std::size_t>(run_capacity_) * rows, Run{0, 0});
    blend_class_.assign(columns * rows, 0);
    fill_count_.assign(rows, 0);
    blend_count_.assign(rows, 0);
    runs_stale_.assign(rows, 1);
    forget_classes();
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

constexpr int ground_lane_shift = 48;
constexpr std::uint64_t colour_lanes = (std::uint64_t{1} << ground_lane_shift) - 1;
// The rounding's 128 in each colour lane.
constexpr std::uint64_t rounding = 128 | std::uint64_t{128} << 16 | std::uint64_t{128} << 32;

// The ground's colour (0xRRGGBB) spread into the colour lanes.
inline std::uint64_t spread(std::uint32_t rgb) {
    return std::uint64_t{(rgb >> 16) & 0xFF} | std::uint64_t{(rgb >> 8) & 0xFF} << 16 | std::uint64_t{rgb & 0xFF} << 32;
}

// An output pixel from its sums down (rounding included) and the ground's spread colour.
inline std::uint32_t shade(std::uint64_t sums, std::uint64_t ground) {
    const std::uint64_t whole = (sums & colour_lanes) + (sums >> ground_lane_shift) * ground;
    return static_cast<std::uint32_t>((whole >> 8) & 0xFF) << 16 | static_cast<std::uint32_t>((whole >> 24) & 0xFF) << 8 |
           static_cast<std::uint32_t>((whole >> 40) & 0xFF);
}

}  // namespace

void SharpScaler::pass_across(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground, int row,
                              int from_x, int to_x, RowPass& pass) {
    // The source pixels the columns sample, each as sums of weight 1: its colour, or the
    // ground's weight alone.
    const Tap* __restrict taps = column_taps_.data();
    const int first_source = taps[from_x].first;
    const int last_source = taps[to_x - 1].second;
    const std::uint8_t* pixel = source + row * pitch_bytes_ + first_source * bytes_per_pixel_;
    const std::uint8_t* shown = entries + row * source_width_;
    Sums* __restrict one = source_sums_.data();
    for (int s = first_source; s <= last_source; ++s, pixel += bytes_per_pixel_) {
        // Without a branch: which pixels show the ground follows the picture, not a pattern.
        const Sums is_ground = shown[s] == ground ? 1 : 0;
        const Sums colour = Sums{pixel[0]} | Sums{pixel[1]} << 16 | Sums{pixel[2]} << 32;
        one[s] = (colour & (is_ground - 1)) | is_ground << ground_lane_shift;
    }
    Sums* __restrict sums = pass.sums.data();
    for (int x = from_x; x < to_x; ++x) {
        const Tap& tap = taps[x];
        const unsigned second = sixteenths(tap.weight);
        sums[x] = (16U - second) * one[tap.first] + second * one[tap.second];
    }
    pass.source_row = row;
}

unsigned SharpScaler::pass_rows(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground, int y,
                                int from_x, int to_x) {
    const Tap& tap = row_taps_[static_cast<std::size_t>(y)];
    if (top_.source_row != tap.first) {
        if (bottom_.source_row == tap.first)
            std::swap(top_, bottom_);
        else
            pass_across(source, entries, ground, tap.first, from_x, to_x, top_);
    }
    // A row that samples one source row alone takes it with the whole weight.
    const unsigned down = tap.second == tap.first ? 0U : sixteenths(tap.weight);
    if (down != 0 && bottom_.source_row != tap.second)
        pass_across(source, entries, ground, tap.second, from_x, to_x, bottom_);
    return down;
}

void SharpScaler::sum_row(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground, int y,
                          int from_x, int to_x) {
    const unsigned down = pass_rows(source, entries, ground, y, from_x, to_x);
    const Sums* __restrict top = top_.sums.data();
    const Sums* __restrict bottom = (down == 0 ? top_ : bottom_).sums.data();
    Sums* __restrict sums = row_sums_.data();
    const unsigned up = 16U - down;
    for (int x = from_x; x < to_x; ++x) sums[x] = up * top[x] + down * bottom[x] + rounding;
}

PixelRect SharpScaler::scale(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground,
                             std::uint32_t ground_rgb, PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    const int x0 = out_rect.x;
    const int x1 = out_rect.x + out_rect.width;
    const std::uint64_t ground_colour = spread(ground_rgb);
    top_.source_row = -1;
    bottom_.source_row = -1;
    for (int y = out_rect.y; y < out_rect.y + out_rect.height; ++y) {
        const unsigned down = pass_rows(source, entries, ground, y, x0, x1);
        const Sums* __restrict top = top_.sums.data();
        const Sums* __restrict bottom = (down == 0 ? top_ : bottom_).sums.data();
        const unsigned up = 16U - down;
        std::uint32_t* __restrict out = to.pixels + static_cast<std::ptrdiff_t>(y) * to.pitch_px;
        for (int x = x0; x < x1; ++x) out[x] = shade(up * top[x] + down * bottom[x] + rounding, ground_colour);
        runs_stale_[static_cast<std::size_t>(y)] = 1;
    }
    return out_rect;
}

PixelRect SharpScaler::recolour_ground(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground,
                                       std::uint32_t ground_rgb, PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    // The rows that a scale rewrote are found again first, all of them again if the classes run
    // out on the way; a screen with more classes than the table holds is scaled whole instead.
    for (int attempt = 0;; ++attempt) {
        top_.source_row = -1;
        bottom_.source_row = -1;
        bool full = false;
        for (int y = out_rect.y; y < out_rect.y + out_rect.height && !full; ++y)
            if (runs_stale_[static_cast<std::size_t>(y)] != 0) full = !find_ground_runs(source, entries, ground, y);
        if (!full) break;
        forget_classes();
        if (attempt == 1) return scale(source, entries, ground, ground_rgb, changed, to);
    }
    const std::uint64_t ground_colour = spread(ground_rgb);
    for (int c = 0; c < class_count_; ++c)
        class_colour_[static_cast<std::size_t>(c)] = shade(class_key_[static_cast<std::size_t>(c)], ground_colour);
    const std::uint32_t* __restrict colour = class_colour_.data();
    const int from = out_rect.x;
    const int to_x = out_rect.x + out_rect.width;
    for (int y = out_rect.y; y < out_rect.y + out_rect.height; ++y) {
        const auto row = static_cast<std::size_t>(y);
        std::uint32_t* const out = to.pixels + static_cast<std::ptrdiff_t>(y) * to.pitch_px;
        const Run* runs = fill_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
        for (int r = 0; r < fill_count_[row]; ++r) {
            const int begin = std::max<int>(runs[r].begin, from);
            const int end = std::min<int>(runs[r].end, to_x);
            if (begin < end) std::fill(out + begin, out + end, ground_rgb);
        }
        runs = blend_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
        const std::uint16_t* pixel_class = blend_class_.data() + row * static_cast<std::size_t>(output_width_);
        for (int r = 0; r < blend_count_[row]; ++r) {
            const int length = runs[r].end - runs[r].begin;
            const int begin = std::max<int>(runs[r].begin, from);
            const int end = std::min<int>(runs[r].end, to_x);
            const std::uint16_t* __restrict classes = pixel_class + (begin - runs[r].begin);
            std::uint32_t* __restrict pixel = out + begin;
            for (int x = 0; x < end - begin; ++x) pixel[x] = colour[classes[x]];
            pixel_class += length;
        }
    }
    return out_rect;
}

bool SharpScaler::find_ground_runs(const std::uint8_t* source, const std::uint8_t* entries, std::uint8_t ground,
                                   int y) {
    sum_row(source, entries, ground, y, 0, output_width_);
    const auto row = static_cast<std::size_t>(y);
    const Sums* sums = row_sums_.data();
    Run* fills = fill_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
    Run* blends = blend_runs_.data() + row * static_cast<std::size_t>(run_capacity_);
    std::uint16_t* pixel_class = blend_class_.data() + row * static_cast<std::size_t>(output_width_);
    int fill_count = 0;
    int blend_count = 0;
    bool classed = true;
    // The ground's weight of a pixel: 0 (none), 256 (every sample shows it) or between.
    const auto weight = [sums](int x) { return static_cast<unsigned>(sums[x] >> ground_lane_shift); };
    constexpr unsigned whole = 256;
    // Stretches shorter than this of ground alone, or of no ground, are worked out with the
    // pixels around them: one run in place of many short ones.
    constexpr int long_stretch = 16;
    const auto add_blend = [&](int begin, int end) {
        if (begin >= end) return;
        for (int x = begin; x < end && classed; ++x) {
            const int c = class_of(sums[x]);
            classed = c >= 0;
            *pixel_class++ = static_cast<std::uint16_t>(c);
        }
        blends[blend_count++] = Run{static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(end)};
    };
    int pending = -1;  // the start of the stretch to be worked out, -1 with none
    for (int x = 0; x < output_width_;) {
        const unsigned w = weight(x);
        int end = x + 1;
        if (w == 0 || w == whole) {
            while (end < output_width_ && weight(end) == w) ++end;
            if (end - x >= long_stretch) {
                if (pending >= 0) add_blend(pending, x);
                pending = -1;
                if (w == whole) fills[fill_count++] = Run{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(end)};
                x = end;
                continue;
            }
        } else {
            while (end < output_width_ && weight(end) != 0 && weight(end) != whole) ++end;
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
    if (!classed) return false;
    fill_count_[row] = static_cast<std::uint16_t>(fill_count);
    blend_count_[row] = static_cast<std::uint16_t>(blend_count);
    runs_stale_[row] = 0;
    return true;
}

}  // namespace telvo
