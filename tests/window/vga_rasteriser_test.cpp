// The rasteriser against the console-data font read here on its own (through gzip, not through
// the build's converter): every glyph, the ninth column, the palette, blink and the cursor.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "host/vga/plain_text.hpp"
#include "host/vga/rasteriser.hpp"

namespace telvo::vga {
namespace {

// The 256 glyphs of the font file, 16 rows each.
const std::vector<std::uint8_t>& font_file_glyphs() {
    static const std::vector<std::uint8_t> glyphs = [] {
        std::vector<std::uint8_t> bytes;
        std::FILE* pipe = ::popen("gzip -dc '" TELVO_VGA_FONT "'", "r");
        if (pipe == nullptr) return bytes;
        std::uint8_t buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        ::pclose(pipe);
        if (bytes.size() < 4 + 4096) return std::vector<std::uint8_t>{};
        return std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + 4096);
    }();
    return glyphs;
}

// A palette where the 16 text colours all differ and no two components are alike, so every
// pixel says which colour it was drawn in.
std::array<ColourTriple, palette_entries> distinct_palette() {
    std::array<ColourTriple, palette_entries> palette{};
    for (int e = 0; e < palette_entries; ++e)
        palette[static_cast<std::size_t>(e)] = {static_cast<std::uint8_t>(e % 64),
                                                static_cast<std::uint8_t>((e * 7 + 3) % 64),
                                                static_cast<std::uint8_t>((e * 13 + 5) % 64)};
    return palette;
}

std::array<std::uint8_t, 3> rgb_of(const std::array<ColourTriple, palette_entries>& palette, int colour) {
    const ColourTriple t = palette[static_cast<std::size_t>(palette_entry_of_colour(colour))];
    return {dac_to_8bit(t.red), dac_to_8bit(t.green), dac_to_8bit(t.blue)};
}

std::array<std::uint8_t, 3> pixel_at(const std::uint8_t* image, int x, int y) {
    const std::uint8_t* p = image + y * image_pitch_bytes + x * bytes_per_pixel;
    return {p[0], p[1], p[2]};
}

struct Screen {
    std::array<Cell, screen_cells> cells{};
    std::array<ColourTriple, palette_entries> palette = distinct_palette();
    int cursor_column = 1;
    int cursor_row = 1;
    bool cursor_visible = false;

    Frame frame() const { return Frame{cells.data(), palette.data(), cursor_column, cursor_row, cursor_visible}; }
};

// The rasteriser is large (the whole image): one per test, on the heap.
struct RasteriserTest : ::testing::Test {
    void SetUp() override {
        if (font_file_glyphs().empty()) GTEST_SKIP() << "cannot read " TELVO_VGA_FONT " through gzip";
    }
    std::unique_ptr<Rasteriser> rasteriser = std::make_unique<Rasteriser>();
    Screen screen;
};

// What a cell's pixel must be by the font file and the ninth-column rule.
bool glyph_pixel_set(std::uint8_t character, int x, int line) {
    const std::uint8_t bits =
        font_file_glyphs()[static_cast<std::size_t>(character) * 16 + static_cast<std::size_t>(line)];
    if (x < 8) return (bits >> (7 - x)) & 1;
    return character >= 0xC0 && character <= 0xDF && (bits & 1);
}

TEST_F(RasteriserTest, EveryGlyphOnTwoColourPairsIsTheFontsBitsWithTheNinthColumnRule) {
    // Characters 0-255 fill rows 1-4 (0x1E: yellow on blue) and again rows 5-8 (0x70: black on
    // light grey, whose foreground is entry 0).
    constexpr std::uint8_t attributes[2] = {0x1E, 0x70};
    for (int pair = 0; pair < 2; ++pair)
        for (int c = 0; c < 256; ++c)
            screen.cells[static_cast<std::size_t>(pair * 256 + c)] = {static_cast<std::uint8_t>(c), attributes[pair]};
    rasteriser->rasterise(screen.frame(), 0);
    int wrong = 0;
    for (int pair = 0; pair < 2; ++pair) {
        const auto foreground = rgb_of(screen.palette, attributes[pair] & 15);
        const auto background = rgb_of(screen.palette, attributes[pair] >> 4);
        for (int c = 0; c < 256; ++c) {
            const int index = pair * 256 + c;
            const int left = (index % screen_columns) * cell_width_px;
            const int top = (index / screen_columns) * cell_height_px;
            for (int line = 0; line < 16; ++line)
                for (int x = 0; x < 9; ++x) {
                    const auto want = glyph_pixel_set(static_cast<std::uint8_t>(c), x, line) ? foreground : background;
                    if (pixel_at(rasteriser->pixels(), left + x, top + line) != want && ++wrong <= 5)
                        ADD_FAILURE() << "character " << c << " attribute " << int{attributes[pair]} << " pixel " << x
                                      << "," << line;
                }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RasteriserTest, APaletteWriteOfEntryZeroChangesExactlyThePixelsShownThroughIt) {
    // Every attribute without blink, on every kind of glyph, so that entry 0 is a foreground in
    // some cells, a background in others, and absent from the rest.
    for (int i = 0; i < screen_cells; ++i)
        screen.cells[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i * 37),
                                                     static_cast<std::uint8_t>(i % 128)};
    rasteriser->rasterise(screen.frame(), 0);
    const std::vector<std::uint8_t> before(rasteriser->pixels(), rasteriser->pixels() + image_bytes);
    const auto old_colour = rgb_of(screen.palette, 0);
    screen.palette[0] = {63, 0, 63};
    const auto new_colour = rgb_of(screen.palette, 0);
    const CellRect changed = rasteriser->rasterise(screen.frame(), 1);
    EXPECT_FALSE(changed.empty());

    int wrong = 0;
    for (int y = 0; y < image_height_px; ++y)
        for (int x = 0; x < image_width_px; ++x) {
            const auto was = pixel_at(before.data(), x, y);
            const auto now = pixel_at(rasteriser->pixels(), x, y);
            const auto want = was == old_colour ? new_colour : was;
            if (now != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

// The rgba image with a ground, composed over the ground's colour as the page shows it, in RGB.
std::vector<std::uint8_t> composed_over_ground(const Rasteriser& layer) {
    std::vector<std::uint8_t> rgb(image_bytes);
    const std::uint32_t ground = layer.ground_rgb();
    const std::uint8_t ground_bytes[3] = {static_cast<std::uint8_t>(ground >> 16),
                                          static_cast<std::uint8_t>(ground >> 8), static_cast<std::uint8_t>(ground)};
    for (int p = 0; p < image_pixels; ++p) {
        const std::uint8_t* pixel = layer.pixels() + p * rgba_bytes_per_pixel;
        const auto at = static_cast<std::size_t>(p * bytes_per_pixel);
        if (pixel[3] == 255)
            std::memcpy(&rgb[at], pixel, 3);
        else if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 0)
            std::memcpy(&rgb[at], ground_bytes, 3);
        else
            rgb[at] = rgb[at + 1] = rgb[at + 2] = 0x5A;  // neither opaque nor the ground: never right
    }
    return rgb;
}

TEST_F(RasteriserTest, WithAGroundEntryItsPixelsAreTransparentAndItsWritesAloneRedrawNothing) {
    for (int i = 0; i < screen_cells; ++i)
        screen.cells[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i * 37),
                                                     static_cast<std::uint8_t>(i % 128)};
    const auto layer = std::make_unique<Rasteriser>(PixelFormat::rgba, palette_entry_of_colour(0));
    layer->rasterise(screen.frame(), 0);
    rasteriser->rasterise(screen.frame(), 0);
    ASSERT_EQ(composed_over_ground(*layer),
              std::vector<std::uint8_t>(rasteriser->pixels(), rasteriser->pixels() + image_bytes));
    int ground_pixels = 0;
    for (int p = 0; p < image_pixels; ++p) ground_pixels += layer->pixels()[p * rgba_bytes_per_pixel + 3] == 0;
    EXPECT_GT(ground_pixels, image_pixels / 16) << "colour 0 is a background or foreground in many cells";

    // The pulse's write, another entry's, and the fade's write of all 16: after each the
    // composition is what the plain image shows, and only the ground alone draws nothing.
    struct Write {
        const char* what;
        std::vector<int> colours;
        bool redraws;
    };
    const Write writes[] = {
        {"the ground alone", {0}, false},
        {"the ground alone again", {0}, false},
        {"another entry", {7}, true},
        {"the ground and another", {0, 14}, true},
        {"all sixteen", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
    };
    std::uint8_t step = 1;
    for (const Write& write : writes) {
        for (const int colour : write.colours) {
            ColourTriple& entry = screen.palette[static_cast<std::size_t>(palette_entry_of_colour(colour))];
            entry = {static_cast<std::uint8_t>((entry.red + step) % 64),
                     static_cast<std::uint8_t>((entry.green + 2 * step) % 64),
                     static_cast<std::uint8_t>((entry.blue + 3 * step) % 64)};
        }
        ++step;
        const CellRect changed = layer->rasterise(screen.frame(), 1);
        EXPECT_EQ(!changed.empty(), write.redraws) << write.what;
        const ColourTriple& ground = screen.palette[static_cast<std::size_t>(palette_entry_of_colour(0))];
        EXPECT_EQ(layer->ground_rgb(), std::uint32_t{dac_to_8bit(ground.red)} << 16 |
                                           std::uint32_t{dac_to_8bit(ground.green)} << 8 | dac_to_8bit(ground.blue))
            << write.what;
        rasteriser->rasterise(screen.frame(), 1);
        EXPECT_EQ(composed_over_ground(*layer),
                  std::vector<std::uint8_t>(rasteriser->pixels(), rasteriser->pixels() + image_bytes))
            << write.what;
    }
}

TEST_F(RasteriserTest, BlinkingForegroundIsOnForFrames0To15AndOffFor16To31) {
    screen.cells[0] = {0xDB, 0x8E};  // a full block, blinking yellow on black
    screen.cells[1] = {0xDB, 0x0E};  // the same without blink, which never changes
    const auto yellow = rgb_of(screen.palette, 14);
    const auto black = rgb_of(screen.palette, 0);
    struct Case {
        std::uint64_t frame;
        bool on;
    };
    for (const Case c :
         {Case{0, true}, Case{15, true}, Case{16, false}, Case{31, false}, Case{32, true}, Case{15, true}}) {
        rasteriser->rasterise(screen.frame(), c.frame);
        EXPECT_EQ(pixel_at(rasteriser->pixels(), 3, 8), c.on ? yellow : black) << "frame " << c.frame;
        EXPECT_EQ(pixel_at(rasteriser->pixels(), 9 + 3, 8), yellow) << "frame " << c.frame;
    }
    EXPECT_TRUE(rasteriser->has_blinking());
}

TEST_F(RasteriserTest, TheCursorIsAnUnderlineOnLines13And14InTheForegroundTogglingEvery8Frames) {
    for (Cell& cell : screen.cells) cell = {' ', 0x1F};
    screen.cells[5 * 80 + 10] = {'A', 0x4A};  // row 6, column 11: light green on red
    screen.cursor_column = 11;
    screen.cursor_row = 6;
    screen.cursor_visible = true;
    const auto green = rgb_of(screen.palette, 10);
    const int left = 10 * 9;
    const int top = 5 * 16;
    struct Case {
        std::uint64_t frame;
        bool on;
    };
    for (const Case c : {Case{0, true}, Case{7, true}, Case{8, false}, Case{15, false}, Case{16, true}}) {
        rasteriser->rasterise(screen.frame(), c.frame);
        Rasteriser without_cursor;
        Screen plain = screen;
        plain.cursor_visible = false;
        without_cursor.rasterise(plain.frame(), c.frame);
        for (int line = 0; line < 16; ++line)
            for (int x = 0; x < 9; ++x) {
                const bool underline = c.on && (line == 13 || line == 14);
                const auto want = underline ? green : pixel_at(without_cursor.pixels(), left + x, top + line);
                ASSERT_EQ(pixel_at(rasteriser->pixels(), left + x, top + line), want)
                    << "frame " << c.frame << " pixel " << x << "," << line;
            }
        EXPECT_EQ(std::memcmp(rasteriser->pixels(), without_cursor.pixels(),
                              static_cast<std::size_t>(top * image_pitch_bytes)),
                  0);
    }
}

TEST_F(RasteriserTest, AFrameRedrawsOnlyTheCellsThatChangeAndMatchesAFreshImage) {
    for (int i = 0; i < screen_cells; ++i)
        screen.cells[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>('A' + i % 26), 0x07};
    rasteriser->rasterise(screen.frame(), 0);
    EXPECT_TRUE(rasteriser->rasterise(screen.frame(), 1).empty()) << "an unchanged frame draws nothing";

    struct Step {
        int column0, row0;  // the cell to change
        Cell cell;
    };
    for (const Step s :
         {Step{0, 0, {'x', 0x07}}, Step{79, 24, {0xC4, 0x3F}}, Step{40, 12, {'A' + 12 * 80 % 26 + 14, 0x70}}}) {
        screen.cells[static_cast<std::size_t>(s.row0 * 80 + s.column0)] = s.cell;
        const CellRect r = rasteriser->rasterise(screen.frame(), 2);
        EXPECT_EQ(r.first_column, s.column0);
        EXPECT_EQ(r.first_row, s.row0);
        EXPECT_EQ(r.end_column, s.column0 + 1);
        EXPECT_EQ(r.end_row, s.row0 + 1);
    }
    // A foreground equal to its background shows a blank whatever the character: no redraw.
    screen.cells[100] = {'Q', 0x11};
    rasteriser->rasterise(screen.frame(), 3);
    screen.cells[100] = {'W', 0x11};
    EXPECT_TRUE(rasteriser->rasterise(screen.frame(), 4).empty());

    Rasteriser fresh;
    fresh.rasterise(screen.frame(), 4);
    EXPECT_EQ(std::memcmp(rasteriser->pixels(), fresh.pixels(), image_bytes), 0);
}

TEST(BlankGlyphs, AreExactlyTheFontsGlyphsWithoutAPixel) {
    // The rule the renderer, the farewells and the pictures leave colours and trailing cells by.
    if (font_file_glyphs().empty()) GTEST_SKIP() << "cannot read " TELVO_VGA_FONT " through gzip";
    for (int c = 0; c < 256; ++c) {
        bool empty = true;
        for (int line = 0; line < 16; ++line)
            for (int x = 0; x < 9; ++x) empty = empty && !glyph_pixel_set(static_cast<std::uint8_t>(c), x, line);
        EXPECT_EQ(blank_glyph(static_cast<std::uint8_t>(c)), empty) << "character " << c;
    }
}

TEST(DisplayFrames, CountAt70Point086Hz) {
    EXPECT_EQ(display_frame_at_us(0), 0U);
    EXPECT_EQ(display_frame_at_us(1'000'000), 70U);
    EXPECT_EQ(display_frame_at_us(1'000'000'000), 70'086U);
    for (std::uint64_t f : {1ULL, 15ULL, 16ULL, 31ULL, 32ULL, 70'086ULL}) {
        EXPECT_EQ(display_frame_at_us(display_frame_start_us(f)), f);
        EXPECT_EQ(display_frame_at_us(display_frame_start_us(f) - 1), f - 1);
    }
}

TEST(DacTo8Bit, AllSixtyFourLevels) {
    for (int v = 0; v < 64; ++v) EXPECT_EQ(dac_to_8bit(static_cast<std::uint8_t>(v)), (v * 255 + 31) / 63);
    EXPECT_EQ(dac_to_8bit(63), 255);
    EXPECT_EQ(dac_to_8bit(42), 170);
}

// --- the plain-text farewell ----------------------------------------------------------------

TEST(PlainTextFarewell, TheRowsFromTheFirstToTheLastWithTextEachToItsLastCharacter) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> rows;  // row (0-24) and its first characters
        std::size_t capacity;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"an empty screen", {}, plain_text_capacity, ""},
        {"blanks all round trimmed, a blank row kept between",
         {{2, "  Programmed by \xFE TeLVO\xFF  "}, {4, "x"}},
         plain_text_capacity,
         "  Programmed by \xE2\x96\xA0 TeLVO\n\nx\n"},
        {"character 0 inside a row is a space", {{0, std::string("a\0b", 3)}}, plain_text_capacity, "a b\n"},
        {"the last column counts",
         {{24, std::string(79, ' ') + "z"}},
         plain_text_capacity,
         std::string(79, ' ') + "z\n"},
        {"what does not fit is left off whole", {{0, "ab"}, {1, "\xFE"}}, 6, "ab\n"},
    };
    for (const Case& c : cases) {
        std::vector<Cell> cells(screen_cells, Cell{0x20, 0x07});
        for (const auto& [row, text] : c.rows)
            for (std::size_t i = 0; i < text.size(); ++i)
                cells[static_cast<std::size_t>(row) * screen_columns + i].character =
                    static_cast<std::uint8_t>(text[i]);
        const std::array<ColourTriple, palette_entries> palette{};
        const Frame frame{cells.data(), palette.data(), 1, 1, false};
        std::vector<char> out(c.capacity, '#');
        const std::size_t length = plain_text_farewell(frame, out.data(), out.size());
        EXPECT_EQ(std::string(out.data(), length), c.text) << c.what;
        EXPECT_EQ(out[length], '\0') << c.what;
    }
    // The longest text fits the capacity named for it.
    std::vector<Cell> full(screen_cells, Cell{0xDB, 0x07});
    const std::array<ColourTriple, palette_entries> palette{};
    std::vector<char> out(plain_text_capacity);
    EXPECT_EQ(plain_text_farewell(Frame{full.data(), palette.data(), 1, 1, false}, out.data(), out.size()),
              plain_text_capacity - 1);
}

}  // namespace
}  // namespace telvo::vga
