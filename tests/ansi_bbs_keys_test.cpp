// The keys of a board's caller: code page 437 bytes typed as they are, and the ANSI-BBS forms of
// End, PgUp, PgDn and Ins, which a terminal emulator never sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/key_decoder.hpp"

namespace telvo {
namespace {

std::vector<int> keys_of(KeyDecoder& decoder, const std::string& bytes) {
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
    decoder.advance(1'000'000);
    std::vector<int> keys;
    while (decoder.key_available()) keys.push_back(decoder.pop_key());
    return keys;
}

TEST(AnsiBbsKeys, ACallersBytesAreCodePage437AndTheBbsFormsAreTheirKeys) {
    struct Row {
        const char* what;
        std::string bytes;
        std::vector<int> eight_bit;  // with the caller's code page 437
        std::vector<int> utf8;  // a caller whose client sends UTF-8 (its terminal type said so)
        std::vector<int> terminal;  // the terminal program's decoder, for contrast
    };
    const Row rows[] = {
        {"e acute and a full block in code page 437", "\x82\xDB", {0x82, 0xDB}, {}, {}},
        {"e acute in UTF-8", "\xC3\xA9", {0xC3, 0xA9}, {0x82}, {0x82}},
        {"0xFF, the blank", "\xFF", {0xFF}, {}, {}},
        {"End", "\x1b[K", {0, 79}, {0, 79}, {}},
        {"PgUp, PgDn", "\x1b[V\x1b[U", {0, 73, 0, 81}, {0, 73, 0, 81}, {}},
        {"Ins", "\x1b[@", {0, 82}, {0, 82}, {}},
        {"the VT forms still", "\x1b[A\x1b[4~", {0, 72, 0, 79}, {0, 72, 0, 79}, {0, 72, 0, 79}},
        {"Alt with a code page 437 byte gives nothing", "\x1b\x82x", {'x'}, {'x'}, {'x'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KeyDecoder eight_bit;
        eight_bit.take_ansi_bbs_keys(true);
        EXPECT_EQ(keys_of(eight_bit, row.bytes), row.eight_bit);
        KeyDecoder utf8;
        utf8.take_ansi_bbs_keys(false);
        EXPECT_EQ(keys_of(utf8, row.bytes), row.utf8);
        KeyDecoder terminal;
        EXPECT_EQ(keys_of(terminal, row.bytes), row.terminal);
    }
}

}  // namespace
}  // namespace telvo
