// ANSI art files and the art catalogue, for the build: reads the code page 437 art files (SGR
// colours, cursor moves, a SAUCE record) into cell images, checks them against what the rest of
// the program relies on (sizes, blank areas, colours, glyphs), writes them out again, and emits
// the C++ source that holds them as constant cell images. Runs on the build machine only, so it
// may allocate freely.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/layout.hpp"
#include "console/cell.hpp"

namespace telvo::art {

inline constexpr int canvas_columns = 80;
inline constexpr std::size_t sauce_record_bytes = 128;
inline constexpr std::uint8_t end_of_text = 0x1A;

// The fields of a SAUCE record that say how the art is to be read and shown.
struct Sauce {
    std::uint8_t data_type = 0;  // 1: character
    std::uint8_t file_type = 0;  // 1: ANSi
    int width = 0;  // TInfo1, columns
    int lines = 0;  // TInfo2
    std::uint8_t flags = 0;  // TFlags: bit 0 non-blink, bits 1-2 letter spacing, bits 3-4 aspect
    int comment_lines = 0;
    std::string font;  // TInfoS
    std::string title;
    std::string author;
    std::string group;

    // 1: 8-pixel font, 2: 9-pixel font, 0: not given.
    int letter_spacing() const { return (flags >> 1) & 3; }
};

// The flags of art drawn for the 9-pixel VGA text font, iCE colours off.
inline constexpr std::uint8_t nine_pixel_flags = 0x04;
// Aspect ratio bits 01: the pixels are shown as tall as the legacy device showed them.
inline constexpr std::uint8_t legacy_aspect_flags = 0x08;
inline constexpr const char* vga_font_name = "IBM VGA";

struct ArtImage {
    int width = 0;
    int height = 0;
    std::vector<Cell> cells;  // row-major, top row first
    Sauce sauce;

    Cell at(int column0, int row0) const { return cells[static_cast<std::size_t>(row0 * width + column0)]; }
};

inline constexpr Cell blank_cell{0x20, 0x07};

using telvo::vga_colour_of_ansi;  // the colour order, from console/cell.hpp

// Reads an art file. On failure returns nothing and sets `error` to
// "<file_name>: byte <offset>: <what>", the offset counted from 0 at the start of the file.
std::optional<ArtImage> parse_ansi_art(std::string_view file_name, std::span<const std::uint8_t> bytes,
                                       std::string& error);

// An art file of width x height cells: SGR 0, 1, 5, 30-37 and 40-47 only; rows ended by CR LF,
// short of their trailing default blanks, except rows that fill all 80 columns (the cursor wraps
// by itself); 0x1A and a SAUCE record (character, ANSi, 9-pixel, IBM VGA). Renderers that wrap
// at once on column 80 read it the same as parse_ansi_art does.
std::vector<std::uint8_t> encode_ansi_art(const Cell* cells, int width, int height, std::string_view title = {});

// The words of a SAUCE record, each cut to its field (title 35, author and group 20 characters), the
// date as CCYYMMDD (blank when empty), and the flags.
struct SauceText {
    std::string_view title;
    std::string_view author;
    std::string_view group;
    std::string_view date;
    std::uint8_t flags = nine_pixel_flags;
};
// The same art, with these words in its SAUCE record.
std::vector<std::uint8_t> encode_ansi_art(const Cell* cells, int width, int height, const SauceText& text);

// A whole SAUCE record: the words, the size of what it describes, the data and file types and the
// first two TInfo words (TInfo3 and 4 are 0, no comment block, the font "IBM VGA").
struct SauceFields {
    SauceText text;
    std::uint32_t file_size = 0;
    std::uint8_t data_type = 0;
    std::uint8_t file_type = 0;
    std::uint16_t tinfo1 = 0;
    std::uint16_t tinfo2 = 0;
};
// Appends 0x1A (the end of the text the record follows) and the 128-byte record.
void append_sauce(std::vector<std::uint8_t>& out, const SauceFields& sauce);

// --- the catalogue ------------------------------------------------------------------------------

struct CatalogueEntry {
    const char* name;  // also the file name under assets/art/, with ".ans"
    int width;
    int height;
};

enum CatalogueIndex : int {
    splash_index,
    intro_strip_index,
    main_frame_index,
    exit_top_index,
    exit_bottom_index,
    first_title_index,  // the eight titles follow in role order
    exit_title_index = first_title_index + 7,
    catalogue_size,
};

inline constexpr std::array<CatalogueEntry, catalogue_size> catalogue = {{
    {"splash", 80, 25},
    {"intro_strip", 80, 7},
    {"main_frame", 80, 12},
    {"exit_top", 80, 12},
    {"exit_bottom", 80, 12},
    {"title_artist", 50, 9},
    {"title_lit", 24, 8},
    {"title_coder", 47, 8},
    {"title_musician", 65, 11},
    {"title_courier", 61, 8},
    {"title_distro", 51, 8},
    {"title_request", 65, 10},
    {"title_exit", 33, 7},
}};

// The upper area slides out by repeating its edge columns, so a title must leave columns 1 and 80
// alone: standing with its bottom row on row 11 and centred on column 40, it has to fit in
// columns 2-79 and rows 1-11.
constexpr bool title_fits_upper_area(int width, int height) {
    const layout::TitleRect rect = layout::title_rect(width, height);
    return rect.left >= 2 && rect.right <= 79 && rect.top >= 1;
}
constexpr bool all_titles_fit() {
    for (int i = first_title_index; i <= exit_title_index; ++i) {
        if (!title_fits_upper_area(catalogue[static_cast<std::size_t>(i)].width,
                                   catalogue[static_cast<std::size_t>(i)].height))
            return false;
    }
    return true;
}
static_assert(all_titles_fit(), "every title stands clear of columns 1 and 80 of rows 1-11");

// Where the intro strip carries the Exit title's cells (1-based columns).
inline constexpr int logo_first_column = 24;
inline constexpr int logo_last_column = 56;

// Checks the thirteen images, in catalogue order, against the catalogue. Each fault is one line,
// "<image>: <what>" or, when a cell is at fault, "<image>: cell (column C, row R): <what>" with C
// and R counted from 1 within the image. No faults: an empty list.
std::vector<std::string> check_catalogue(std::span<const ArtImage> images);

// The C++ source of the program's art: one constexpr Cell array per image, the CellImage
// constants of assets/images.hpp and the title table in role order.
std::string generate_images_source(std::span<const ArtImage> images);

}  // namespace telvo::art
