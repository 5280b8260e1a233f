// The sharp scaler's ground recolouring against its full scale: a write of the ground entry
// alone must give exactly the output that scaling the newly coloured picture gives.
#include "host/window/sharp_scaler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/images.hpp"
#include "console/console.hpp"
#include "host/vga/rasteriser.hpp"

namespace telvo {
namespace {

constexpr auto ground = static_cast<std::uint8_t>(palette_entry_of_colour(0));
constexpr PixelRect whole{0, 0, vga::image_width_px, vga::image_height_px};

std::uint32_t rgb_of(const ColourTriple& t) {
    return std::uint32_t{vga::dac_to_8bit(t.red)} << 16 | std::uint32_t{vga::dac_to_8bit(t.green)} << 8 |
           vga::dac_to_8bit(t.blue);
}

// Each entry's colour as the window gives it to the scaler.
std::array<std::uint32_t, palette_entries> colours_of(const std::array<ColourTriple, palette_entries>& palette) {
    std::array<std::uint32_t, palette_entries> colours{};
    for (int e = 0; e < palette_entries; ++e)
        colours[static_cast<std::size_t>(e)] = rgb_of(palette[static_cast<std::size_t>(e)]);
    return colours;
}

std::vector<std::uint32_t> output_of(const SharpScaler& scaler) {
    return {scaler.output(),
            scaler.output() + static_cast<std::ptrdiff_t>(scaler.output_width()) * scaler.output_height()};
}

struct Size {
    int width;
    int height;
};

// The window's first size, an odd one (blends everywhere, unequal across and down), an exact
// integer multiple (plain replication) and one smaller than the picture.
constexpr Size sizes[] = {{960, 720}, {1001, 563}, {1440, 800}, {641, 397}};
// Entry 0's red as the pulse writes it: dark, the lowest step, the middle, the top, and back.
constexpr std::uint8_t ground_levels[] = {0, 1, 31, 63, 0};

TEST(SharpScalerGround, RecolouringTheGroundGivesTheSamePixelsAsScalingTheSplashAgain) {
    std::array<ColourTriple, palette_entries> palette{};
    std::copy(standard_vga_palette(), standard_vga_palette() + palette_entries, palette.begin());
    auto kept = std::make_unique<vga::Rasteriser>();
    auto fresh = std::make_unique<vga::Rasteriser>();
    for (const Size size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        SharpScaler recoloured(vga::image_width_px, vga::image_height_px);
        recoloured.set_output_size(size.width, size.height);
        palette[ground] = {0, 0, 0};
        kept->invalidate();
        const Frame first{splash_image.cells, palette.data(), 1, 1, false};
        kept->rasterise(first, 0);
        recoloured.scale(kept->entries(), colours_of(palette).data(), ground, whole);
        for (const std::uint8_t level : ground_levels) {
            SCOPED_TRACE(::testing::Message() << "entry 0 red " << int{level});
            palette[ground] = {level, static_cast<std::uint8_t>(level / 2), static_cast<std::uint8_t>(63 - level)};
            const Frame frame{splash_image.cells, palette.data(), 1, 1, false};
            const std::vector<std::uint8_t> entries_before(kept->entries(), kept->entries() + vga::image_pixels);
            kept->rasterise(frame, 0);
            ASSERT_TRUE(std::equal(entries_before.begin(), entries_before.end(), kept->entries()))
                << "the ground's colour changed which entry a pixel shows";
            const PixelRect rewritten =
                recoloured.recolour_ground(kept->entries(), colours_of(palette).data(), ground, whole);
            EXPECT_EQ(rewritten.width, size.width);
            EXPECT_EQ(rewritten.height, size.height);

            fresh->invalidate();
            fresh->rasterise(frame, 0);
            SharpScaler scaled(vga::image_width_px, vga::image_height_px);
            scaled.set_output_size(size.width, size.height);
            scaled.scale(fresh->entries(), colours_of(palette).data(), ground, whole);
            const std::vector<std::uint32_t> want = output_of(scaled);
            const std::vector<std::uint32_t> got = output_of(recoloured);
            const auto differ = std::mismatch(got.begin(), got.end(), want.begin());
            EXPECT_TRUE(differ.first == got.end())
                << "first difference at output pixel " << (differ.first - got.begin());
            // At twice the size every output pixel is its source pixel: the split into the ground's
            // share and the rest adds up to the picture.
            if (size.width == 2 * vga::image_width_px && size.height == 2 * vga::image_height_px) {
                int wrong = 0;
                for (int y = 0; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x) {
                        const std::uint8_t* p =
                            fresh->pixels() + (y / 2) * vga::image_pitch_bytes + (x / 2) * vga::bytes_per_pixel;
                        const std::uint32_t source = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
                        wrong += got[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                                     static_cast<std::size_t>(x)] != source;
                    }
                EXPECT_EQ(wrong, 0);
            }
            // The ground shows: some output pixel has its colour (the splash has black behind it).
            EXPECT_NE(std::find(got.begin(), got.end(), rgb_of(palette[ground])), got.end());
        }
    }
}

// The pulse goes on while parts of the picture change and are scaled alone (a cursor blinking, a
// character typed): the rows they touch are found again for the next recolouring, many times
// over, until what was kept of them fills up and is made again from the top. After each step
// the output equals a fresh scale of the same picture.
TEST(SharpScalerGround, PartsScaledAloneBetweenRecolouringsKeepTheOutputExact) {
    std::array<ColourTriple, palette_entries> palette{};
    std::copy(standard_vga_palette(), standard_vga_palette() + palette_entries, palette.begin());
    std::array<Cell, screen_cells> cells{};
    std::copy(splash_image.cells, splash_image.cells + screen_cells, cells.begin());
    auto kept = std::make_unique<vga::Rasteriser>(vga::PixelFormat::entries, ground);
    auto fresh = std::make_unique<vga::Rasteriser>(vga::PixelFormat::entries, ground);
    SharpScaler recoloured(vga::image_width_px, vga::image_height_px);
    recoloured.set_output_size(960, 720);
    kept->rasterise(Frame{cells.data(), palette.data(), 1, 1, false}, 0);
    recoloured.scale(kept->entries(), colours_of(palette).data(), ground, whole);
    SharpScaler scaled(vga::image_width_px, vga::image_height_px);
    scaled.set_output_size(960, 720);
    int differing_steps = 0;
    for (int step = 0; step < 100; ++step) {
        // Two cells half a screen apart each step (the rows between are scaled again too), white
        // on the ground or on blue, a letter or a block.
        for (const int row : {step % screen_rows, (step + 12) % screen_rows})
            cells[static_cast<std::size_t>(row * screen_columns + (step * 7) % screen_columns)] =
                Cell{static_cast<std::uint8_t>(step % 2 == 0 ? 'A' + step % 26 : 0xDB),
                     static_cast<std::uint8_t>(step % 3 == 0 ? 0x1F : 0x0F)};
        const Frame frame{cells.data(), palette.data(), 1, 1, false};
        const vga::CellRect changed = kept->rasterise(frame, 0);
        recoloured.scale(kept->entries(), colours_of(palette).data(), ground,
                         PixelRect{changed.first_column * vga::cell_width_px, changed.first_row * vga::cell_height_px,
                                   (changed.end_column - changed.first_column) * vga::cell_width_px,
                                   (changed.end_row - changed.first_row) * vga::cell_height_px});
        palette[ground] = {static_cast<std::uint8_t>(step % 64), static_cast<std::uint8_t>(step % 64), 9};
        recoloured.recolour_ground(kept->entries(), colours_of(palette).data(), ground, whole);

        fresh->invalidate();
        fresh->rasterise(Frame{cells.data(), palette.data(), 1, 1, false}, 0);
        scaled.scale(fresh->entries(), colours_of(palette).data(), ground, whole);
        differing_steps += output_of(recoloured) != output_of(scaled);
    }
    EXPECT_EQ(differing_steps, 0);
}

// The scaler against a model of what it stands for, worked out in floating point with nothing of
// its code: the picture made an integer block per pixel (the next multiple at or above the
// output size, each axis apart), then sampled bilinearly at each output pixel's centre, edges
// clamped, as a GPU's linear filter samples a texture. The scaler's weights are 1/16ths, so a
// pixel may differ from the model by up to 1/32 of the step between neighbours on each axis
// (about 8 of 255 each); at exact multiples and at the picture's size there is no blending and it
// must be exact.
struct AxisSample {
    int first;
    int second;
    double weight;  // of `second`
};

AxisSample model_sample(int output_x, int source_size, int output_size) {
    const int factor = std::max(1, (output_size + source_size - 1) / source_size);
    const int blocks = source_size * factor;
    double u = (output_x + 0.5) * blocks / output_size - 0.5;
    u = std::clamp(u, 0.0, static_cast<double>(blocks - 1));
    const int i = static_cast<int>(u);
    const int next = std::min(i + 1, blocks - 1);
    return AxisSample{i / factor, next / factor, u - i};
}

TEST(SharpScalerModel, EveryOutputPixelIsTheBilinearSampleOfTheBlockScaledPicture) {
    constexpr int width = vga::image_width_px;
    constexpr int height = vga::image_height_px;
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(width) * height);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return seed >> 16;
    };
    // Runs of one entry among single pixels: wide edges and one-pixel detail, as text has.
    for (std::size_t i = 0; i < entries.size();) {
        const std::size_t run = 1 + next() % 6;
        const auto entry = static_cast<std::uint8_t>(next() % 16);
        for (std::size_t k = 0; k < run && i < entries.size(); ++k) entries[i++] = entry;
    }
    std::array<std::uint32_t, palette_entries> colours{};
    for (auto& colour : colours) colour = (next() & 0xFF) << 16 | (next() & 0xFF) << 8 | (next() & 0xFF);
    colours[ground] = 0x2060A0;

    struct Case {
        Size size;
        int tolerance;
    };
    const Case cases[] = {{{960, 720}, 17}, {{1920, 1080}, 17}, {{1001, 563}, 17}, {{641, 397}, 17},
                          {{1440, 800}, 0},  {{720, 400}, 0},    {{2160, 1200}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << " x " << c.size.height);
        SharpScaler scaler(width, height);
        scaler.set_output_size(c.size.width, c.size.height);
        scaler.scale(entries.data(), colours.data(), ground, whole);
        const std::uint32_t* got = scaler.output();
        int worst = 0;
        long long total = 0;
        for (int y = 0; y < c.size.height; ++y) {
            const AxisSample down = model_sample(y, height, c.size.height);
            for (int x = 0; x < c.size.width; ++x) {
                const AxisSample across = model_sample(x, width, c.size.width);
                const std::uint32_t pixel = got[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.size.width) +
                                                static_cast<std::size_t>(x)];
                for (const int shift : {16, 8, 0}) {
                    auto at = [&](int sx, int sy) {
                        const std::uint32_t colour = colours[entries[static_cast<std::size_t>(sy * width + sx)]];
                        return static_cast<double>((colour >> shift) & 0xFF);
                    };
                    const double top = (1 - across.weight) * at(across.first, down.first) +
                                       across.weight * at(across.second, down.first);
                    const double bottom = (1 - across.weight) * at(across.first, down.second) +
                                          across.weight * at(across.second, down.second);
                    const double want = (1 - down.weight) * top + down.weight * bottom;
                    const int error = static_cast<int>(std::abs(static_cast<double>((pixel >> shift) & 0xFF) - want) + 0.5);
                    worst = std::max(worst, error);
                    total += error;
                }
            }
        }
        EXPECT_LE(worst, c.tolerance);
        // On the whole far closer than the worst: the quantised weights err both ways.
        EXPECT_LT(static_cast<double>(total) / (3.0 * c.size.width * c.size.height), 2.0);
    }
}

}  // namespace
}  // namespace telvo
