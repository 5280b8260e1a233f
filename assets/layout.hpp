// Where things stand on the screen and how the form cells are coloured: the facts that the
// program draws by and that the build-time art checks hold the art to. Header only, so that the
// art converter, which runs before the assets exist, reads the same rules.
#pragma once

#include <cstdint>

namespace telvo::layout {

// --- the role titles -------------------------------------------------------------------------
// A title stands with its bottom row on row 11, centred on column 40 (1-based, inclusive).
struct TitleRect {
    int left;
    int top;
    int right;
    int bottom;
};
inline constexpr int title_bottom_row = 11;
inline constexpr int title_centre_column = 40;
constexpr TitleRect title_rect(int width, int height) {
    const int left = title_centre_column - width / 2;
    return TitleRect{left, title_bottom_row + 1 - height, left + width - 1, title_bottom_row};
}

// --- the credits ticker and the caption line, inside the main frame --------------------------
inline constexpr int ticker_row = 16;
inline constexpr int ticker_first_column = 25;
inline constexpr int ticker_last_column = 57;
inline constexpr int ticker_head_length = 32;  // the characters the ticker starts with
inline constexpr int caption_row = 20;
inline constexpr int caption_first_column = 25;
inline constexpr int caption_last_column = 56;
inline constexpr int caption_centre_column = 40;
// The main frame's image stands on rows 14-25.
inline constexpr int main_frame_top_row = 14;

// --- the attributes of the form cells, by class ------------------------------------------------
inline constexpr std::uint8_t placeholder_attribute = 0x0D;  // "." of a field, light magenta
inline constexpr std::uint8_t bracket_attribute = 0x05;  // "[" "]"
inline constexpr std::uint8_t separator_attribute = 0x0B;  // "-"
inline constexpr std::uint8_t colon_attribute = 0x03;  // ":"
inline constexpr std::uint8_t blank_attribute = 0x01;  // a form's own blank: ends a field
inline constexpr std::uint8_t typed_attribute = 0x0F;  // what the applicant types, white
inline constexpr std::uint8_t placeholder_character = '.';
// Text shades in by its place in its word: dark grey, light grey, then white.
inline constexpr std::uint8_t word_attributes[3] = {0x08, 0x07, 0x0F};

}  // namespace telvo::layout
