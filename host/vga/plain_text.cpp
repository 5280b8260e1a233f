#include "host/vga/plain_text.hpp"

#include <cstring>

#include "console/cp437.hpp"
#include "console/farewell_rows.hpp"

namespace telvo::vga {

std::size_t plain_text_farewell(const Frame& frame, char* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t length = 0;
    auto append = [&](const char* bytes, std::size_t count) {
        if (length + count + 1 > capacity) return false;
        std::memcpy(out + length, bytes, count);
        length += count;
        return true;
    };
    const FarewellRows rows = farewell_rows(frame.cells, [](Cell cell) { return !blank_glyph(cell.character); });
    bool fits = true;
    for (int row = rows.first; row <= rows.last && fits; ++row) {
        const int end = rows.end[row];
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
