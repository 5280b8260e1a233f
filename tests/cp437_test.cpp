#include "console/cp437.hpp"

#include <gtest/gtest.h>

namespace telvo {
namespace {

TEST(Cp437, EveryCharacterRoundTripsThroughItsGlyph) {
    for (int c = 1; c < 256; ++c) {
        const char32_t cp = cp437_code_point(static_cast<std::uint8_t>(c));
        EXPECT_EQ(cp437_from_code_point(cp), c) << "character " << c;
    }
    EXPECT_EQ(cp437_from_code_point(U' '), 0x20);
    EXPECT_EQ(cp437_from_code_point(U'\u20AC'), -1);  // the euro sign has no place in the code page
}

TEST(Cp437, GlyphsAreDistinctAndKnownOnesAreRight) {
    struct Case {
        std::uint8_t character;
        char32_t code_point;
    };
    const Case cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {0x41, U'A'},
                          {0x7F, U'\u2302'}, {0xB0, U'\u2591'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'},
                          {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}, {0x82, U'\u00E9'}};
    for (const Case& c : cases) EXPECT_EQ(cp437_code_point(c.character), c.code_point) << int(c.character);
    for (int a = 1; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b)
            ASSERT_NE(cp437_code_point(static_cast<std::uint8_t>(a)), cp437_code_point(static_cast<std::uint8_t>(b)));
}

TEST(Cp437, Utf8EncodingMatchesTheCodePoint) {
    const Utf8Glyph& e = cp437_utf8(0x82);  // é
    ASSERT_EQ(e.length, 2);
    EXPECT_EQ(static_cast<unsigned char>(e.bytes[0]), 0xC3);
    EXPECT_EQ(static_cast<unsigned char>(e.bytes[1]), 0xA9);
    const Utf8Glyph& block = cp437_utf8(0xDB);
    ASSERT_EQ(block.length, 3);
    EXPECT_EQ(std::string(block.bytes, block.length), "\u2588");
    EXPECT_EQ(cp437_utf8(0).length, 1);
    EXPECT_EQ(cp437_utf8(0).bytes[0], ' ');
}

}  // namespace
}  // namespace telvo
