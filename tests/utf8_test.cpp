// The one UTF-8 reader of every host, against the strict decoder of Python 3 (bytes.decode with
// errors="replace", its replacement characters taken out): the table was written by it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/utf8.hpp"

namespace telvo {
namespace {

struct Utf8Case {
    const char* bytes;
    std::vector<char32_t> characters;
};

const Utf8Case utf8_cases[] = {
    {"\x41", {0x41}},
    {"\xc3\xa9", {0xE9}},
    {"\xe2\x94\x80", {0x2500}},
    {"\xf0\x9f\x98\x80", {0x1F600}},
    {"\xc0\xaf", {}},  // overlong "/"
    {"\xc1\xbf", {}},
    {"\xe0\x80\xaf", {}},
    {"\xe0\x9f\xbf", {}},
    {"\xed\xa0\x80", {}},  // a surrogate
    {"\xf0\x8f\xbf\xbf", {}},
    {"\xf4\x90\x80\x80", {}},  // past U+10FFFF
    {"\xf5\x80\x80\x80", {}},
    {"\x80", {}},
    {"\xbf", {}},
    {"\xc3", {}},
    {"\xc3\x41", {0x41}},  // the byte that breaks a character is read afresh
    {"\xe2\x94\x41", {0x41}},
    {"\xf0\x9f\x98\x41", {0x41}},
    {"\xc3\xc3\xa9", {0xE9}},
    {"\xff\xfe", {}},
    {"\xef\xbf\xbf", {0xFFFF}},
    {"\xf4\x8f\xbf\xbf", {0x10FFFF}},
    {"\xed\x9f\xbf", {0xD7FF}},
    {"\xee\x80\x80", {0xE000}},
    {"\xe2\x82\xac\xc3\xa9\xe2", {0x20AC, 0xE9}},
};

TEST(Utf8DecoderTest, TakesShortestFormsOnlyAndLosesNoCharacterAfterABrokenOne) {
    for (const Utf8Case& c : utf8_cases) {
        std::vector<char32_t> got;
        for_each_code_point(c.bytes, [&](char32_t code_point) { got.push_back(code_point); });
        std::string shown;
        for (const char* p = c.bytes; *p != 0; ++p) shown += std::to_string(static_cast<unsigned char>(*p)) + " ";
        EXPECT_EQ(got, c.characters) << "bytes " << shown;
    }
}

}  // namespace
}  // namespace telvo
