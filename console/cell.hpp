// The cell, the stored cell image and the colour triple: the shapes every layer of the program
// shares. Plain aggregates, laid out byte for byte as the text screen stores them.
#pragma once

#include <cstdint>

namespace telvo {

// One screen position: a code page 437 character (0 shows as a blank) and its attribute
// (foreground in bits 0-3, background in bits 4-6, blink in bit 7).
struct Cell {
    std::uint8_t character;
    std::uint8_t attribute;

    friend constexpr bool operator==(Cell, Cell) = default;
};
static_assert(sizeof(Cell) == 2, "a Cell is two bytes: character, then attribute");

// A stored rectangle of width x height cells, row-major, top row first. The pointer may be handed
// on from one of its rows onward (row(k)); whoever reads it knows how many cells it needs.
struct CellImage {
    const Cell* cells;
    int width;
    int height;

    constexpr const Cell* row(int k) const { return cells + k * width; }
    constexpr Cell at(int column0, int row0) const { return cells[row0 * width + column0]; }
};

// One palette entry: red, green, blue, each 6 bits (0-63).
struct ColourTriple {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    friend constexpr bool operator==(ColourTriple, ColourTriple) = default;
};

// A 6-bit DAC level as an 8-bit one, rounded to nearest: 0 -> 0, 63 -> 255. Every host shows the
// palette through this rule.
constexpr std::uint8_t dac_to_8bit(std::uint8_t value) { return static_cast<std::uint8_t>((value * 255 + 31) / 63); }

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr int screen_cells = screen_columns * screen_rows;
inline constexpr int palette_entries = 256;

// The palette entry through which text colour c (0-15) is shown in colour text mode:
// colours 0-5 through entries 0-5, colour 6 through 20, colour 7 through 7, 8-15 through 56-63.
constexpr int palette_entry_of_colour(int colour) {
    constexpr std::uint8_t entries[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    return entries[colour & 15];
}

// ANSI colour numbers (SGR 30-37, 40-47) run black, red, green, yellow, blue, magenta, cyan,
// white; the text-mode attribute counts black, blue, green, cyan, red, magenta, brown, grey. The
// map swaps bits 0 and 2, so it is its own inverse; bit 3 (bright) is kept.
constexpr int ansi_colour_of_vga(int colour) {
    constexpr std::uint8_t order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[colour & 7] | (colour & 8);
}
constexpr int vga_colour_of_ansi(int ansi) { return ansi_colour_of_vga(ansi); }

}  // namespace telvo
