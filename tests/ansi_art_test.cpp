#include "tools/ansi_art.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/images.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "host/headless/headless_host.hpp"
#include "support/screen_dump.hpp"

namespace telvo {
namespace {

using art::ArtImage;
using art::blank_cell;
using art::catalogue;
using art::check_catalogue;
using art::parse_ansi_art;

using Bytes = std::vector<std::uint8_t>;

// A SAUCE record laid out by hand, field by field, so the reader is not checked against its own
// writer.
Bytes sauce_record(int width, int lines, std::uint8_t flags, const char* font, int comment_lines) {
    Bytes r(128, ' ');
    const char id[] = "SAUCE00";
    for (int i = 0; i < 7; ++i) r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id[i]);
    r[94] = 1;  // character
    r[95] = 1;  // ANSi
    r[96] = static_cast<std::uint8_t>(width & 0xFF);
    r[97] = static_cast<std::uint8_t>(width >> 8);
    r[98] = static_cast<std::uint8_t>(lines & 0xFF);
    r[99] = static_cast<std::uint8_t>(lines >> 8);
    r[100] = r[101] = r[102] = r[103] = 0;
    r[104] = static_cast<std::uint8_t>(comment_lines);
    r[105] = flags;
    for (std::size_t i = 106; i < 128; ++i) r[i] = 0;
    for (std::size_t i = 0; font[i] != '\0'; ++i) r[106 + i] = static_cast<std::uint8_t>(font[i]);
    return r;
}

Bytes art_file(const std::string& text, int width = 80, int lines = 3, int comment_lines = 0) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0x1A);
    if (comment_lines > 0) {
        const std::string block = "COMNT" + std::string(static_cast<std::size_t>(64 * comment_lines), '\x1b');
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    const Bytes record = sauce_record(width, lines, 0x04, "IBM VGA", comment_lines);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

std::string esc(const std::string& body) { return "\x1b[" + body; }

struct Expected {
    int column;  // 1-based
    int row;
    Cell cell;
};

struct ParseCase {
    const char* what;
    std::string text;
    std::vector<Expected> cells;
    int width = 80;
};

TEST(AnsiArtParser, ReadsTheFormatsSequencesIntoCells) {
    const ParseCase cases[] = {
        {"foreground colours in ANSI order become VGA colours",
         esc("30mA") + esc("31mB") + esc("32mC") + esc("33mD") + esc("34mE") + esc("35mF") + esc("36mG") + esc("37mH"),
         {{1, 1, {'A', 0x00}},
          {2, 1, {'B', 0x04}},
          {3, 1, {'C', 0x02}},
          {4, 1, {'D', 0x06}},
          {5, 1, {'E', 0x01}},
          {6, 1, {'F', 0x05}},
          {7, 1, {'G', 0x03}},
          {8, 1, {'H', 0x07}}}},
        {"background colours likewise",
         esc("40mA") + esc("41mB") + esc("42mC") + esc("43mD") + esc("44mE") + esc("45mF") + esc("46mG") + esc("47mH"),
         {{1, 1, {'A', 0x07}},
          {2, 1, {'B', 0x47}},
          {3, 1, {'C', 0x27}},
          {4, 1, {'D', 0x67}},
          {5, 1, {'E', 0x17}},
          {6, 1, {'F', 0x57}},
          {7, 1, {'G', 0x37}},
          {8, 1, {'H', 0x77}}}},
        {"bold brightens the foreground",
         esc("1;36mA") + esc("0;1;30;47mB"),
         {{1, 1, {'A', 0x0B}}, {2, 1, {'B', 0x78}}}},
        {"5 sets the blink bit", esc("5;33;44mA"), {{1, 1, {'A', 0x96}}}},
        {"reverse swaps the colours, bold brightens the one in front",
         esc("7;36;41mA") + esc("1mB") + esc("0;7mC"),
         {{1, 1, {'A', 0x34}}, {2, 1, {'B', 0x3C}}, {3, 1, {'C', 0x70}}}},
        {"0 and an empty SGR reset everything",
         esc("1;5;7;31;42mA") + esc("0mB") + esc("1;34m") + esc("mC"),
         {{1, 1, {'A', 0xCA}}, {2, 1, {'B', 0x07}}, {3, 1, {'C', 0x07}}}},
        {"colours persist across rows and moves",
         esc("1;32mA\r\n") + esc("3;5HB"),
         {{1, 1, {'A', 0x0A}}, {1, 2, blank_cell}, {5, 3, {'B', 0x0A}}}},
        {"CUP with H and f, defaults to the home cell",
         esc("2;10HA") + esc("3;2fB") + esc("HC"),
         {{10, 2, {'A', 0x07}}, {2, 3, {'B', 0x07}}, {1, 1, {'C', 0x07}}}},
        {"CUF skips cells and stops at column 80",
         "A" + esc("5CB") + esc("CC") + esc("200CD"),
         {{1, 1, {'A', 0x07}}, {2, 1, blank_cell}, {7, 1, {'B', 0x07}}, {9, 1, {'C', 0x07}}, {80, 1, {'D', 0x07}}}},
        {"CUD, CUU and CUB, clamped at the top and left",
         esc("2BA") + esc("1AB") + esc("9DC") + esc("9AD"),
         {{1, 3, {'A', 0x07}}, {2, 2, {'B', 0x07}}, {1, 2, {'C', 0x07}}, {2, 1, {'D', 0x07}}}},
        {"save and restore the cursor",
         esc("2;3H") + esc("s") + "A" + esc("3;7HB") + esc("u") + "C",
         {{3, 2, {'C', 0x07}}, {7, 3, {'B', 0x07}}}},
        {"CR returns to column 1, LF starts the next row",
         "AB\r\nC\rD\nE",
         {{1, 1, {'A', 0x07}}, {2, 1, {'B', 0x07}}, {1, 2, {'D', 0x07}}, {1, 3, {'E', 0x07}}}},
        {"the 81st glyph wraps to the next row",
         std::string(79, 'x') + "yz",
         {{80, 1, {'y', 0x07}}, {1, 2, {'z', 0x07}}, {2, 2, blank_cell}}},
        {"a full row reads the same with its line end",
         std::string(80, 'x') + "\r\nz",
         {{80, 1, {'x', 0x07}}, {1, 2, {'z', 0x07}}, {1, 3, blank_cell}}},
        {"a move from the wrap position starts at column 80",
         std::string(80, 'x') + esc("Dz"),
         {{79, 1, {'z', 0x07}}, {80, 1, {'x', 0x07}}, {1, 2, blank_cell}}},
        {"0x1A ends the text", std::string("A\x1A") + "B", {{1, 1, {'A', 0x07}}, {2, 1, blank_cell}}},
        {"character 0 and the upper half of the code page are glyphs",
         std::string("\0\xDB\xFE", 3),
         {{1, 1, {0x00, 0x07}}, {2, 1, {0xDB, 0x07}}, {3, 1, {0xFE, 0x07}}}},
        {"blanks beyond the image are dropped", esc("1;12H  ") + esc("4;1H \r\n "), {{10, 3, blank_cell}}, 10},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto image = parse_ansi_art("case.ans", art_file(c.text, c.width), error);
        ASSERT_TRUE(image) << error;
        for (const Expected& e : c.cells) {
            EXPECT_EQ(image->at(e.column - 1, e.row - 1), e.cell) << "column " << e.column << ", row " << e.row;
        }
    }
}

TEST(AnsiArtParser, TakesTheImageSizeAndRenderingFromSauceAndSkipsItsComments) {
    // The comment block is filled with escape bytes: read as art they would be an error.
    const Bytes bytes = art_file(esc("1;37mAB\r\nC"), 12, 2, 2);
    std::string error;
    const auto image = parse_ansi_art("sized.ans", bytes, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 12);
    EXPECT_EQ(image->height, 2);
    ASSERT_EQ(image->cells.size(), 24u);
    EXPECT_EQ(image->at(1, 0), (Cell{'B', 0x0F}));
    EXPECT_EQ(image->at(0, 1), (Cell{'C', 0x0F}));
    EXPECT_EQ(image->at(11, 1), blank_cell);
    EXPECT_EQ(image->sauce.letter_spacing(), 2);
    EXPECT_EQ(image->sauce.font, "IBM VGA");
    EXPECT_EQ(image->sauce.comment_lines, 2);
    EXPECT_EQ(image->sauce.data_type, 1);
    EXPECT_EQ(image->sauce.file_type, 1);
}

TEST(AnsiArtParser, NamesTheFileAndTheByteOffsetOfWhatItCannotRead) {
    auto with_record = [](std::string text, Bytes record) {
        Bytes bytes(text.begin(), text.end());
        bytes.insert(bytes.end(), record.begin(), record.end());
        return bytes;
    };
    Bytes wrong_type = art_file("A");
    wrong_type[wrong_type.size() - 128 + 95] = 2;
    struct ErrorCase {
        Bytes bytes;
        const char* message;
    };
    const ErrorCase cases[] = {
        {art_file("AB" + esc("2J")), "bad.ans: byte 2: unsupported escape sequence ESC[2J"},
        {art_file(esc("0m") + esc("22m")), "bad.ans: byte 4: unsupported SGR parameter 22 in ESC[22m"},
        {art_file("A" + esc("?7h")), "bad.ans: byte 1: unsupported escape sequence ESC[?7h"},
        {art_file("A" + esc("1;2;3H")), "bad.ans: byte 1: unsupported escape sequence ESC[1;2;3H"},
        {art_file("A\x1bX"), "bad.ans: byte 1: escape byte not followed by '['"},
        {art_file("AB" + esc("12")), "bad.ans: byte 2: unterminated escape sequence ESC[12"},
        {art_file("\tA"), "bad.ans: byte 0: control byte 0x09"},
        {art_file(esc("1;11HX"), 10, 1), "bad.ans: byte 7: glyph 0x58 at column 11, row 1 lies outside the 10 x 1"},
        {art_file("\r\n\r\nX", 80, 2), "bad.ans: byte 4: glyph 0x58 at column 1, row 3 lies outside"},
        {with_record("AB", sauce_record(80, 1, 4, "IBM VGA", 0)), "bad.ans: byte 2: no end-of-text byte 0x1A"},
        {Bytes{'A', 'B', 0x1A}, "bad.ans: byte 3: no SAUCE record"},
        {art_file("A", 0, 1), "bad.ans: byte 98: SAUCE width 0 is not within 1-80"},
        {art_file("A", 81, 1), "bad.ans: byte 98: SAUCE width 81 is not within 1-80"},
        {art_file("A", 80, 0), "bad.ans: byte 100: SAUCE line count 0"},
        {wrong_type, "bad.ans: byte 96: SAUCE data type 1, file type 2"},
        {with_record("A\x1A", sauce_record(80, 1, 4, "IBM VGA", 1)),
         "bad.ans: byte 106: SAUCE announces 1 comment lines but no COMNT block"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message);
        std::string error;
        EXPECT_FALSE(parse_ansi_art("bad.ans", c.bytes, error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// --- the catalogue checks ---------------------------------------------------------------------

ArtImage blank_image(int width, int height) {
    ArtImage image;
    image.width = width;
    image.height = height;
    image.cells.assign(static_cast<std::size_t>(width * height), blank_cell);
    return image;
}

Cell& cell_of(ArtImage& image, int column, int row) {
    return image.cells[static_cast<std::size_t>((row - 1) * image.width + column - 1)];
}

// The smallest set of images that keeps every rule: blanks, the splash's white row 25, the logo
// in the Exit title and the intro strip, the band of character 0 in exit_top.
std::vector<ArtImage> valid_images() {
    std::vector<ArtImage> images;
    for (const auto& entry : catalogue) images.push_back(blank_image(entry.width, entry.height));
    for (int c = 1; c <= 80; ++c) cell_of(images[art::splash_index], c, 25) = Cell{0x20, 0x0F};
    for (int r = 1; r <= 7; ++r) {
        for (int c = 1; c <= 33; ++c) {
            const Cell logo{static_cast<std::uint8_t>(r < 4 ? 0xDB : 0xB0),
                            static_cast<std::uint8_t>(c % 2 ? 0x3B : 0x03)};
            cell_of(images[art::exit_title_index], c, r) = logo;
            cell_of(images[art::intro_strip_index], c + 23, r) = logo;
        }
    }
    ArtImage& top = images[art::exit_top_index];
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 80; ++c) cell_of(top, c, r) = Cell{0xB1, 0x30};
    for (int k = 0; k < 124; ++k) cell_of(top, 1 + k % 80, 1 + k / 80) = Cell{0x00, 0x37};
    return images;
}

TEST(ArtCatalogue, AcceptsImagesThatKeepEveryRule) {
    std::vector<ArtImage> images = valid_images();
    // Places the rules leave free: next to the ticker and the caption, the exit_top columns 1 and
    // 80, the edge cells of a title.
    cell_of(images[art::main_frame_index], 24, 3) = Cell{0xDB, 0x73};
    cell_of(images[art::main_frame_index], 58, 3) = Cell{0xDB, 0x73};
    cell_of(images[art::main_frame_index], 57, 7) = Cell{0xB2, 0x08};
    cell_of(images[art::exit_top_index], 80, 12) = Cell{0xDB, 0x0F};
    cell_of(images[art::first_title_index], 1, 1) = Cell{'_', 0x0F};
    EXPECT_EQ(check_catalogue(images), std::vector<std::string>{});
}

struct Violation {
    int image;
    int column;
    int row;
    Cell cell;
    const char* message;
};

TEST(ArtCatalogue, NamesTheImageAndTheCellThatBreaksARule) {
    const Violation cases[] = {
        {art::splash_index, 10, 25, {0x20, 0x07}, "splash: cell (column 10, row 25): row 25 must be blanks, white"},
        {art::splash_index, 80, 25, {'x', 0x0F}, "splash: cell (column 80, row 25): row 25"},
        {art::intro_strip_index, 1, 3, {0xDB, 0x03}, "intro_strip: cell (column 1, row 3): outside the logo"},
        {art::intro_strip_index, 80, 7, {0x20, 0x10}, "intro_strip: cell (column 80, row 7): outside the logo"},
        {art::intro_strip_index,
         30,
         2,
         {0xDB, 0x0B},
         "intro_strip: cell (column 30, row 2): differs from title_exit cell (column 7, row 2)"},
        {art::exit_title_index,
         33,
         7,
         {0xB1, 0x3B},
         "intro_strip: cell (column 56, row 7): differs from title_exit cell (column 33, row 7)"},
        {art::main_frame_index, 25, 3, {'A', 0x07}, "main_frame: cell (column 25, row 3): the ticker window"},
        {art::main_frame_index, 57, 3, {0x20, 0x10}, "main_frame: cell (column 57, row 3): the ticker window"},
        {art::main_frame_index, 25, 7, {0xB0, 0x08}, "main_frame: cell (column 25, row 7): the caption line"},
        {art::main_frame_index, 56, 7, {0x20, 0x30}, "main_frame: cell (column 56, row 7): the caption line"},
        {art::exit_top_index, 45, 2, {0x00, 0x37}, "exit_top: cell (column 45, row 2): more than 124 cells"},
        {art::exit_top_index, 80, 1, {0x00, 0x30}, "exit_top: cell (column 80, row 1): character 0 must be light grey"},
        {art::exit_top_index, 1, 1, {0xB1, 0x37}, "exit_top: 123 cells of rows 1-3 hold character 0"},
        {art::exit_top_index, 5, 4, {0x00, 0x37}, "exit_top: cell (column 5, row 4): character 0 outside the band"},
        {art::exit_bottom_index, 1, 12, {0x00, 0x07}, "exit_bottom: cell (column 1, row 12): glyph not in the art"},
        {art::first_title_index + 2, 47, 8, {'o', 0x8B}, "title_coder: cell (column 47, row 8): blink bit set"},
        {art::first_title_index + 3, 1, 1, {0xC4, 0x0F}, "title_musician: cell (column 1, row 1): glyph not"},
        {art::first_title_index + 6, 3, 4, {0x01, 0x0F}, "title_request: cell (column 3, row 4): glyph not"},
    };
    for (const Violation& v : cases) {
        SCOPED_TRACE(v.message);
        std::vector<ArtImage> images = valid_images();
        cell_of(images[static_cast<std::size_t>(v.image)], v.column, v.row) = v.cell;
        const std::vector<std::string> faults = check_catalogue(images);
        ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "no fault" : faults[0]);
        EXPECT_EQ(faults[0].rfind(v.message, 0), 0u) << faults[0];
    }
}

TEST(ArtCatalogue, ChecksEverySizeAgainstTheTable) {
    std::vector<ArtImage> images = valid_images();
    images[art::first_title_index + 1] = blank_image(24, 9);
    images[art::exit_bottom_index] = blank_image(80, 13);
    EXPECT_EQ(check_catalogue(images), (std::vector<std::string>{
                                           "exit_bottom: size 80 x 13, the catalogue gives 80 x 12",
                                           "title_lit: size 24 x 9, the catalogue gives 24 x 8",
                                       }));
}

TEST(ArtCatalogue, AcceptsExactlyTheArtsGlyphs) {
    auto allowed = [](int c) {
        return (c >= 0x20 && c <= 0x7E) || (c >= 0xB0 && c <= 0xB2) || (c >= 0xDA && c <= 0xDF) || c == 0xEB ||
               c == 0xEF || c == 0xF9 || c == 0xFA || c == 0xFE;
    };
    for (int c = 0; c < 256; ++c) {
        std::vector<ArtImage> images = valid_images();
        cell_of(images[art::first_title_index + 1], 5, 5) = Cell{static_cast<std::uint8_t>(c), 0x0F};
        EXPECT_EQ(check_catalogue(images).empty(), allowed(c)) << "glyph " << c;
    }
}

// --- the built images and screen dumps --------------------------------------------------------

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ArtImages, TheProgramsImagesAreTheArtFilesCellForCell) {
    const CellImage* built[art::catalogue_size] = {&splash_image, &intro_strip, &main_frame, &exit_top, &exit_bottom};
    for (int i = 0; i < 8; ++i) built[art::first_title_index + i] = &title_images[i];
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        SCOPED_TRACE(catalogue[i].name);
        const std::string path = std::string(TELVO_SOURCE_DIR) + "/assets/art/" + catalogue[i].name + ".ans";
        std::string error;
        const auto image = parse_ansi_art(path, read_bytes(path), error);
        ASSERT_TRUE(image) << error;
        ASSERT_EQ(built[i]->width, image->width);
        ASSERT_EQ(built[i]->height, image->height);
        for (int r = 0; r < image->height; ++r)
            for (int c = 0; c < image->width; ++c) ASSERT_EQ(built[i]->at(c, r), image->at(c, r)) << c << "," << r;
    }
}

TEST(ArtImages, ShowFullScreenPutsTheSplashCellForCell) {
    HeadlessHost host;
    console_init(host);
    show_full_screen(splash_image);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen_cell(c, r), splash_image.at(c - 1, r - 1)) << c << "," << r;
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(screen_cell(c, 25), (Cell{0x20, 0x0F}));
}

// Every attribute (blink included) and every glyph the art may use, with rows that end in default
// blanks, a row of nothing but default blanks and a last row that ends in one.
std::vector<Cell> every_colour_and_glyph() {
    std::vector<std::uint8_t> glyphs{0x00, 0xB0, 0xB1, 0xB2, 0xDA, 0xDB, 0xDC, 0xDD,
                                     0xDE, 0xDF, 0xEB, 0xEF, 0xF9, 0xFA, 0xFE};
    for (int c = 0x20; c <= 0x7E; ++c) glyphs.push_back(static_cast<std::uint8_t>(c));
    std::vector<Cell> cells(screen_cells);
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = Cell{glyphs[i % glyphs.size()], static_cast<std::uint8_t>(i % 256)};
    for (int c = 40; c < 80; ++c) cells[static_cast<std::size_t>(4 * 80 + c)] = blank_cell;
    for (int c = 0; c < 80; ++c) cells[static_cast<std::size_t>(9 * 80 + c)] = blank_cell;
    cells[static_cast<std::size_t>(screen_cells - 1)] = blank_cell;
    return cells;
}

// The process's id in the name: the same test may run at that moment in another build tree's suite.
std::string temporary_path(const char* name) {
    return ::testing::TempDir() + "telvo-" + std::to_string(::getpid()) + "-" + name;
}

TEST(ScreenDump, ReadsBackAsTheSameScreen) {
    const std::vector<Cell> cells = every_colour_and_glyph();
    const std::string path = temporary_path("screen_dump_round_trip.ans");
    ASSERT_TRUE(testing::write_screen_ans(path.c_str(), cells.data()));
    std::string error;
    const auto image = parse_ansi_art(path, read_bytes(path), error);
    std::remove(path.c_str());
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 80);
    EXPECT_EQ(image->height, 25);
    EXPECT_EQ(image->sauce.letter_spacing(), 2);
    EXPECT_EQ(image->sauce.font, "IBM VGA");
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(image->at(c, r), cells[static_cast<std::size_t>(r * 80 + c)]) << c + 1 << "," << r + 1;
}

TEST(ScreenDump, FailsWhenTheFileCannotBeWritten) {
    const std::vector<Cell> cells(screen_cells, blank_cell);
    EXPECT_FALSE(testing::write_screen_ans("/nonexistent-directory/screen.ans", cells.data()));
}

// The picture script: a screen dump becomes a 720 x 400 picture (80 x 25 cells of 9 x 16 pixels).
TEST(ScreenDump, RendersToAPictureOfTheWholeScreen) {
    if (std::system("command -v ansilove >/dev/null 2>&1") != 0) GTEST_SKIP() << "ansilove is not installed (Debian ansilove)";
    const std::vector<Cell> cells = every_colour_and_glyph();
    const std::string dump = temporary_path("screen_dump_render.ans");
    const std::string picture = temporary_path("screen_dump_render.png");
    ASSERT_TRUE(testing::write_screen_ans(dump.c_str(), cells.data()));
    const std::string command =
        "bash " + std::string(TELVO_SOURCE_DIR) + "/tools/render-screen " + dump + " " + picture;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes png = read_bytes(picture);
    std::remove(dump.c_str());
    std::remove(picture.c_str());
    ASSERT_GE(png.size(), 24u);
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
               std::uint32_t{png[at + 3]};
    };
    EXPECT_EQ(be32(16), 720u);  // IHDR width
    EXPECT_EQ(be32(20), 400u);  // IHDR height
}

}  // namespace
}  // namespace telvo
