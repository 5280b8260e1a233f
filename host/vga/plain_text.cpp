#include "host/vga/plain_text.hpp"

#include <cstring>

#include "console/cp437.hpp"

namespace telvo::vga {

namespace {

bool blank(std::uint8_t character) { return character == 0x00 || character == 0x20 || character == 0xFF; }

int row_end(const Frame& frame, int row) {
    int end = 0;
    for (int column = 0; column < screen_columns; ++column)
        if (!blank(frame.cells[row * screen_columns + column].character)) end = column + 1;
    return end;
}

}  // namespace

std::size_t plain_text_farewell(const Frame& frame, char* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t length = 0;
    auto append = [&](const char* bytes, std::size_t count) {
        if (length + count + 1 > capacity) return false;
        std::memcpy(out + length, bytes, count);
        length += count;
        return true;
    };
    int first = 0;
    while (first < screen_rows && row_end(frame, first) == 0) ++first;
    int last = screen_rows - 1;
    while (last >= first && row_end(frame, last) == 0) --last;
    bool fits = true;
    for (int row = first; row <= last && fits; ++row) {
        const int end = row_end(frame, row);
        for (int column = 0; column < end && fits; ++column) {
            const std::uint8_t c = frame.cells[row * screen_columns + column].character;
            const Utf8Glyph& glyph = cp437_utf8(c == 0 ? std::uint8_t{0x20} : c);
            fits = append(glyph.bytes, glyph.length);
        }
        fits = fits && append("\n", 1);
    }
    out[length] = '\0';
    return length;
}

}  // namespace telvo::vga
