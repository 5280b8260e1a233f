// Sharp scaling: see sharp_scaler.hpp.
#include "host/window/sharp_scaler.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TELVO_SCALER_AVX2 1
#endif

namespace telvo {

namespace {

// A tap's weight (1/256ths of the second source) in 1/16ths.
inline unsigned sixteenths(unsigned weight) { return (weight + 8U) >> 4; }

// The pulse's writes, which go to memory that has gone cold while the program slept: few wide
// stores keep more lines in flight than many narrow ones.
void fill_pixels(std::uint32_t* __restrict out, int count, std::uint32_t colour) {
    std::fill(out, out + count, colour);
}

#if defined(TELVO_SCALER_AVX2)
__attribute__((target("avx2"))) void fill_pixels_avx2(std::uint32_t* __restrict out, int count, std::uint32_t colour) {
    const __m256i eight = _mm256_set1_epi32(static_cast<int>(colour));
    int x = 0;
    for (; x + 8 <= count; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), eight);
    for (; x < count; ++x) out[x] = colour;
}
#endif

// Pixels by their classes' colours.
void colour_pixels(std::uint32_t* __restrict out, const std::uint16_t* __restrict classes, int count,
                   const std::uint32_t* __restrict colour) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= count; x += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x),
            _mm_set_epi32(static_cast<int>(colour[classes[x + 3]]), static_cast<int>(colour[classes[x + 2]]),
                          static_cast<int>(colour[classes[x + 1]]), static_cast<int>(colour[classes[x]])));
#endif
    for (; x < count; ++x) out[x] = colour[classes[x]];
}

}  // namespace

SharpScaler::SharpScaler(int source_width, int source_height, int threads)
    : source_width_(source_width),
      source_height_(source_height),
      bands_(static_cast<std::size_t>(std::max(1, threads))),
      slot_key_(std::size_t{1} << slot_bits, empty_slot),
      slot_class_(std::size_t{1} << slot_bits, 0),
      class_key_(class_capacity, 0),
      class_colour_(class_capacity, 0),
      fill_(fill_pixels) {
#if defined(TELVO_SCALER_AVX2)
    __builtin_cpu_init();  // a scaler made before main() may come before the library's own call
    if (__builtin_cpu_supports("avx2")) fill_ = fill_pixels_avx2;
#endif
}

SharpScaler::~SharpScaler() {
    {
        const std::lock_guard<std::mutex> lock(job_mutex_);
        quitting_ = true;
    }
    job_start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void SharpScaler::work(std::size_t band) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(job_mutex_);
    for (;;) {
        job_start_.wait(lock, [&] { return quitting_ || job_generation_ != seen; });
        if (quitting_) return;
        seen = job_generation_;
        lock.unlock();
        scale_band(bands_[band]);
        lock.lock();
        if (--bands_left_ == 0) job_done_.notify_one();
    }
}

void SharpScaler::forget_classes() {
    std::fill(slot_key_.begin(), slot_key_.end(), empty_slot);
    class_count_ = 0;
    arena_used_ = 0;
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
    // Output columns are counted in 15 bits (the runs, whose top bit tells their kind).
    output_width_ = std::clamp(width, 1, int{max_output_width});
    output_height_ = std::max(1, height);
    make_taps(source_width_, output_width_, column_taps_, column_begin_, column_end_);
    make_taps(source_height_, output_height_, row_taps_, row_begin_, row_end_);
    const auto columns = static_cast<std::size_t>(output_width_);
    first_weight_lanes_.assign(columns, 0);
    second_weight_lanes_.assign(columns, 0);
    constexpr Sums every_lane = 0x0001000100010001ULL;
    for (std::size_t x = 0; x < columns; ++x) {
        const unsigned second = sixteenths(column_taps_[x].weight);
        first_weight_lanes_[x] = (16U - second) * every_lane;
        second_weight_lanes_[x] = second * every_lane;
    }
    const auto rows = static_cast<std::size_t>(output_height_);
    if (own_image)
        output_.assign(columns * rows, 0);
    else
        std::vector<std::uint32_t>().swap(output_);
    for (Band& band : bands_)
        for (RowPass* pass : {&band.top, &band.bottom}) {
            pass->sums.assign(columns, 0);
            pass->source_row = -1;
        }
    // The threads are made with the first size, before any frame.
    while (threads_.size() + 1 < bands_.size()) {
        const std::size_t band = threads_.size() + 1;
        threads_.emplace_back([this, band] { work(band); });
    }
    row_sums_.assign(columns, 0);
    // A run of either kind ends at a pixel of another kind: at most half the columns (rounded
    // up) of each kind, two 16-bit numbers each, and a class for every pixel at most. The arena
    // holds every row at that and half again, for rows found again before it is emptied.
    const std::size_t runs = 2 * ((columns + 1) / 2);
    found_runs_.assign(runs, Run{0, 0});
    found_classes_.assign(columns, 0);
    const std::size_t row_most = 2 * runs + columns;
    arena_.assign(row_most * rows + row_most * rows / 2, 0);
    row_start_.assign(rows, 0);
    run_count_.assign(rows, 0);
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

// Output pixels [from, to) of a row from the sums of the source rows above and below it, with
// `down` (1/16ths) the weight of the one below.
void shade_row(const std::uint64_t* __restrict top, const std::uint64_t* __restrict bottom, unsigned down,
               std::uint64_t ground, std::uint32_t* __restrict out, int from, int to) {
    const unsigned up = 16U - down;
    int x = from;
#if defined(__SSE2__)
    // Two pixels at a time, lane by lane, as the scalar code below does it.
    const __m128i up_lanes = _mm_set1_epi16(static_cast<short>(up));
    const __m128i down_lanes = _mm_set1_epi16(static_cast<short>(down));
    const __m128i round_lanes = _mm_set_epi16(0, 128, 128, 128, 0, 128, 128, 128);
    const __m128i ground_lanes = _mm_set1_epi64x(static_cast<long long>(ground));
    const __m128i colour_bytes = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 2 <= to; x += 2) {
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
        const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
        const __m128i sums = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(above, up_lanes), _mm_mullo_epi16(below, down_lanes)), round_lanes);
        const __m128i weight = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sums, 0xFF), 0xFF);
        const __m128i whole = _mm_srli_epi16(_mm_add_epi16(sums, _mm_mullo_epi16(weight, ground_lanes)), 8);
        const __m128i bytes = _mm_and_si128(_mm_packus_epi16(whole, whole), colour_bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), bytes);
    }
#endif
    for (; x < to; ++x) out[x] = shade(up * top[x] + down * bottom[x] + rounding, ground);
}

}  // namespace

void SharpScaler::take_colours(const std::uint32_t* colours, std::uint8_t ground) {
    for (int e = 0; e < 256; ++e) entry_sums_[e] = spread(colours[e]);
    entry_sums_[ground] = Sums{1} << ground_lane_shift;
}

void SharpScaler::pass_across(const std::uint8_t* entries, int row, int from_x, int to_x, RowPass& pass) {
    const Tap* __restrict taps = column_taps_.data();
    const std::uint8_t* __restrict shown = entries + row * source_width_;
    const Sums* __restrict colour = entry_sums_;
    Sums* __restrict sums = pass.sums.data();
    int x = from_x;
#if defined(__SSE2__)
    // Two columns at a time: their weights are kept spread over the lanes.
    const Sums* __restrict first_weights = first_weight_lanes_.data();
    const Sums* __restrict second_weights = second_weight_lanes_.data();
    for (; x + 2 <= to_x; x += 2) {
        const __m128i first = _mm_set_epi64x(static_cast<long long>(colour[shown[taps[x + 1].first]]),
                                             static_cast<long long>(colour[shown[taps[x].first]]));
        const __m128i second = _mm_set_epi64x(static_cast<long long>(colour[shown[taps[x + 1].second]]),
                                              static_cast<long long>(colour[shown[taps[x].second]]));
        const __m128i both = _mm_add_epi16(
            _mm_mullo_epi16(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_weights + x))),
            _mm_mullo_epi16(second, _mm_loadu_si128(reinterpret_cast<const __m128i*>(second_weights + x))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), both);
    }
#endif
    for (; x < to_x; ++x) {
        const Tap& tap = taps[x];
        const unsigned second = sixteenths(tap.weight);
        sums[x] = (16U - second) * colour[shown[tap.first]] + second * colour[shown[tap.second]];
    }
    pass.source_row = row;
}

unsigned SharpScaler::pass_rows(Band& band, const std::uint8_t* entries, int y, int from_x, int to_x) {
    const Tap& tap = row_taps_[static_cast<std::size_t>(y)];
    if (band.top.source_row != tap.first) {
        if (band.bottom.source_row == tap.first)
            std::swap(band.top, band.bottom);
        else
            pass_across(entries, tap.first, from_x, to_x, band.top);
    }
    // A row that samples one source row alone takes it with the whole weight.
    const unsigned down = tap.second == tap.first ? 0U : sixteenths(tap.weight);
    if (down != 0 && band.bottom.source_row != tap.second) pass_across(entries, tap.second, from_x, to_x, band.bottom);
    return down;
}

void SharpScaler::sum_row(const std::uint8_t* entries, int y, int from_x, int to_x) {
    Band& band = bands_[0];
    const unsigned down = pass_rows(band, entries, y, from_x, to_x);
    const Sums* __restrict top = band.top.sums.data();
    const Sums* __restrict bottom = (down == 0 ? band.top : band.bottom).sums.data();
    Sums* __restrict sums = row_sums_.data();
    const unsigned up = 16U - down;
    for (int x = from_x; x < to_x; ++x) sums[x] = up * top[x] + down * bottom[x] + rounding;
}

PixelRect SharpScaler::scale(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground,
                             PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    take_colours(colours, ground);
    const std::uint32_t ground_rgb = colours[ground];
    const int x0 = out_rect.x;
    const int x1 = out_rect.x + out_rect.width;
    job_ = Job{entries, spread(ground_rgb), to, x0, x1};
    // Small changes (a cursor, a character) are not worth waking the threads for.
    constexpr std::int64_t shared_from_pixels = 64 * 1024;
    const std::size_t bands =
        std::int64_t{out_rect.width} * out_rect.height >= shared_from_pixels ? bands_.size() : std::size_t{1};
    for (std::size_t b = 0; b < bands; ++b) {
        bands_[b].first_row =
            out_rect.y + static_cast<int>(static_cast<std::int64_t>(out_rect.height) * static_cast<std::int64_t>(b) /
                                          static_cast<std::int64_t>(bands));
        bands_[b].end_row =
            out_rect.y + static_cast<int>(static_cast<std::int64_t>(out_rect.height) *
                                          static_cast<std::int64_t>(b + 1) / static_cast<std::int64_t>(bands));
    }
    if (bands > 1) {
        {
            const std::lock_guard<std::mutex> lock(job_mutex_);
            bands_left_ = bands - 1;
            ++job_generation_;
        }
        job_start_.notify_all();
    }
    scale_band(bands_[0]);
    if (bands > 1) {
        std::unique_lock<std::mutex> lock(job_mutex_);
        job_done_.wait(lock, [this] { return bands_left_ == 0; });
    }
    return out_rect;
}

void SharpScaler::scale_band(Band& band) {
    band.top.source_row = -1;
    band.bottom.source_row = -1;
    for (int y = band.first_row; y < band.end_row; ++y) {
        const unsigned down = pass_rows(band, job_.entries, y, job_.from_x, job_.to_x);
        shade_row(band.top.sums.data(), (down == 0 ? band.top : band.bottom).sums.data(), down, job_.ground_colour,
                  job_.to.pixels + static_cast<std::ptrdiff_t>(y) * job_.to.pitch_px, job_.from_x, job_.to_x);
        runs_stale_[static_cast<std::size_t>(y)] = 1;
    }
}

PixelRect SharpScaler::recolour_ground(const std::uint8_t* entries, const std::uint32_t* colours, std::uint8_t ground,
                                       PixelRect changed, Canvas to) {
    const PixelRect out_rect = output_rect(changed);
    if (out_rect.empty()) return out_rect;
    take_colours(colours, ground);
    const std::uint32_t ground_rgb = colours[ground];
    // The rows that a scale rewrote are found again first, all of them again if the classes run
    // out on the way; a screen with more classes than the table holds is scaled whole instead.
    for (int attempt = 0;; ++attempt) {
        bands_[0].top.source_row = -1;
        bands_[0].bottom.source_row = -1;
        bool full = false;
        for (int y = out_rect.y; y < out_rect.y + out_rect.height && !full; ++y)
            if (runs_stale_[static_cast<std::size_t>(y)] != 0) full = !find_ground_runs(entries, y);
        if (!full) break;
        forget_classes();
        if (attempt == 1) return scale(entries, colours, ground, changed, to);
    }
    const std::uint64_t ground_colour = spread(ground_rgb);
    for (int c = 0; c < class_count_; ++c)
        class_colour_[static_cast<std::size_t>(c)] = shade(class_key_[static_cast<std::size_t>(c)], ground_colour);
    const std::uint32_t* colour = class_colour_.data();
    const int from = out_rect.x;
    const int to_x = out_rect.x + out_rect.width;
    // Each row's runs in order across, so that its pixels are written from left to right.
    for (int y = out_rect.y; y < out_rect.y + out_rect.height; ++y) {
        const auto row = static_cast<std::size_t>(y);
        std::uint32_t* const out = to.pixels + static_cast<std::ptrdiff_t>(y) * to.pitch_px;
        const std::uint16_t* run = arena_.data() + row_start_[row];
        const std::uint16_t* pixel_class = run + 2 * static_cast<std::size_t>(run_count_[row]);
        for (int r = 0; r < run_count_[row]; ++r, run += 2) {
            const int run_begin = run[0];
            const int run_end = run[1] & ~worked_out;
            const int begin = std::max(run_begin, from);
            const int end = std::min(run_end, to_x);
            if ((run[1] & worked_out) == 0) {
                if (begin < end) fill_(out + begin, end - begin, ground_rgb);
                continue;
            }
            if (begin < end) colour_pixels(out + begin, pixel_class + (begin - run_begin), end - begin, colour);
            pixel_class += run_end - run_begin;
        }
    }
    return out_rect;
}

bool SharpScaler::find_ground_runs(const std::uint8_t* entries, int y) {
    sum_row(entries, y, 0, output_width_);
    const auto row = static_cast<std::size_t>(y);
    const Sums* sums = row_sums_.data();
    Run* runs = found_runs_.data();
    std::uint16_t* pixel_class = found_classes_.data();
    int run_count = 0;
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
        runs[run_count++] = Run{static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(end | worked_out)};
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
                if (w == whole) runs[run_count++] = Run{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(end)};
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
    const auto classes = static_cast<std::size_t>(pixel_class - found_classes_.data());
    const std::size_t needed = 2 * static_cast<std::size_t>(run_count) + classes;
    if (arena_used_ + needed > arena_.size()) return false;
    std::uint16_t* at = arena_.data() + arena_used_;
    row_start_[row] = arena_used_;
    arena_used_ += needed;
    for (int r = 0; r < run_count; ++r) {
        *at++ = runs[r].begin;
        *at++ = runs[r].end;
    }
    std::copy_n(found_classes_.data(), classes, at);
    run_count_[row] = static_cast<std::uint16_t>(run_count);
    runs_stale_[row] = 0;
    return true;
}

}  // namespace telvo
