#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "host/terminal/key_decoder.hpp"

namespace telvo {
namespace {

#define ESC "\x1b"

constexpr std::uint64_t timeout_us = 50'000;

using Keys = std::vector<int>;

Keys ext(int scan_code) { return {0, scan_code}; }

Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Keys text(const std::string& s) {
    Keys keys;
    for (char c : s) keys.push_back(static_cast<unsigned char>(c));
    return keys;
}

void feed_all(KeyDecoder& decoder, const std::string& bytes, std::uint64_t now_us) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ASSERT_EQ(decoder.feed(data, bytes.size(), now_us), bytes.size());
}

Keys drain(KeyDecoder& decoder) {
    Keys keys;
    while (decoder.key_available()) keys.push_back(decoder.pop_key());
    return keys;
}

// The keys for `bytes` arriving at once, with anything left pending resolved afterwards.
Keys decode(const std::string& bytes) {
    KeyDecoder decoder(timeout_us);
    feed_all(decoder, bytes, 1'000);
    decoder.advance(1'000 + timeout_us);
    return drain(decoder);
}

struct Case {
    const char* bytes;
    Keys keys;
};

TEST(KeyDecoder, ExtendedKeysInEveryForm) {
    const Case cases[] = {
        // CSI and SS3 arrows, Home, End.
        {ESC "[A", ext(72)}, {ESC "[B", ext(80)}, {ESC "[C", ext(77)}, {ESC "[D", ext(75)},
        {ESC "OA", ext(72)}, {ESC "OB", ext(80)}, {ESC "OC", ext(77)}, {ESC "OD", ext(75)},
        {ESC "[H", ext(71)}, {ESC "[F", ext(79)}, {ESC "OH", ext(71)}, {ESC "OF", ext(79)},
        // The editing keys as ESC [ n ~, rxvt's Home and End among them.
        {ESC "[1~", ext(71)}, {ESC "[7~", ext(71)}, {ESC "[4~", ext(79)}, {ESC "[8~", ext(79)},
        {ESC "[2~", ext(82)}, {ESC "[3~", ext(83)}, {ESC "[5~", ext(73)}, {ESC "[6~", ext(81)},
        // Function keys: SS3, the Linux console, old xterm and rxvt, and the rest as ESC [ n ~.
        {ESC "OP", ext(59)}, {ESC "OQ", ext(60)}, {ESC "OR", ext(61)}, {ESC "OS", ext(62)},
        {ESC "[[A", ext(59)}, {ESC "[[B", ext(60)}, {ESC "[[C", ext(61)}, {ESC "[[D", ext(62)},
        {ESC "[[E", ext(63)},
        {ESC "[11~", ext(59)}, {ESC "[12~", ext(60)}, {ESC "[13~", ext(61)}, {ESC "[14~", ext(62)},
        {ESC "[15~", ext(63)}, {ESC "[17~", ext(64)}, {ESC "[18~", ext(65)}, {ESC "[19~", ext(66)},
        {ESC "[20~", ext(67)}, {ESC "[21~", ext(68)}, {ESC "[23~", ext(133)}, {ESC "[24~", ext(134)},
        {ESC "[Z", ext(15)},
        // Modifiers do not change the key.
        {ESC "[1;5A", ext(72)}, {ESC "[1;2D", ext(75)}, {ESC "[1;5H", ext(71)}, {ESC "[1;3F", ext(79)},
        {ESC "[3;2~", ext(83)}, {ESC "[5;5~", ext(73)}, {ESC "[24;2~", ext(134)}, {ESC "[15;6~", ext(63)},
        {ESC "[1;2P", ext(59)}, {ESC "[1;5S", ext(62)}, {ESC "O5P", ext(59)}, {ESC "O2R", ext(61)},
        {ESC "O1;5Q", ext(60)}, {ESC "[1;2Z", ext(15)},
        // rxvt: Shift- and Ctrl-arrows as letters, modified editing keys ending in $ ^ @.
        {ESC "[a", ext(72)}, {ESC "[d", ext(75)}, {ESC "Ob", ext(80)}, {ESC "Oc", ext(77)},
        {ESC "[2$", ext(82)}, {ESC "[3^", ext(83)}, {ESC "[11^", ext(59)}, {ESC "[6@", ext(81)},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, PlainBytesAndEscapeCombinations) {
    const Case cases[] = {
        {"a", {'a'}}, {"Z~[", {'Z', '~', '['}}, {" ", {' '}},
        {"\x7f", {8}}, {"\x08", {8}}, {"\r", {13}}, {"\n", {10}}, {"\t", {9}}, {"\x01", {1}},
        {"\x1f", {31}},
        // Escape alone, and ESC before a byte that cannot begin a sequence: 27, then the byte.
        {ESC, {27}}, {ESC "x", {27, 'x'}}, {ESC "\x7f", {27, 8}}, {ESC "\r", {27, 13}},
        {ESC ESC, {27, 27}}, {ESC ESC "[A", Keys{27} + ext(72)}, {ESC "\xc3\xa9", {27, 0x82}},
        // ESC [ and ESC O with nothing after them are Alt-[ and Alt-O.
        {ESC "[", {27, '['}}, {ESC "O", {27, 'O'}},
        // The keypad in application mode.
        {ESC "OM", {13}}, {ESC "Op", {'0'}}, {ESC "Oy", {'9'}}, {ESC "Ok", {'+'}}, {ESC "OX", {'='}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
    const std::string nul_between("a\0b", 3);
    EXPECT_EQ(decode(nul_between), text("ab"));
}

TEST(KeyDecoder, UnknownSequencesAreConsumedWhole) {
    // Each is followed by "z" to show the decoder is back between keys right after it.
    const char* sequences[] = {
        ESC "[x", ESC "[99~", ESC "[0~", ESC "[200~", ESC "[201~",       // unknown; paste markers
        ESC "[I", ESC "[O",                                             // focus in and out
        ESC "[<0;10;5M", ESC "[<35;80;25m", ESC "[32;10;5M",            // SGR and urxvt mouse
        ESC "[M #$", ESC "[M\x23\x1b\x7f", ESC "[M\xff\xc3\x80",        // old-style mouse, raw bytes
        ESC "[?1;2c", ESC "[>0;95;0c", ESC "[2 q", ESC "[1 2A",          // replies, intermediates
        ESC "[123456789~", ESC "[1;2;3;4;5A", ESC "[1;2;3~",            // over-long parameters
        ESC "[27;5;9~", ESC "[9;5u", ESC "[1:2A", ESC "[=5A",            // other keyboard protocols
        ESC "[2A", ESC "[E", ESC "[G", ESC "[[Z", ESC "[[a", ESC "OZ", ESC "OE", ESC "O5~",
    };
    for (const char* s : sequences)
        EXPECT_EQ(decode(std::string(s) + "z"), text("z")) << testing::PrintToString(std::string(s));
}

TEST(KeyDecoder, CutShortAndRunawaySequences) {
    const Case cases[] = {
        // A byte no sequence holds ends it unfinished and counts as typed.
        {ESC "[1;" ESC "[B", ext(80)}, {ESC "[1\r", {13}}, {ESC "[5\x7f", {8}}, {ESC "O\t", {9}},
        {ESC "[[\r", {13}}, {ESC "[2\xc3\xa9", {0x82}},
        // Left unfinished at the end: dropped once the timeout has run.
        {ESC "[1;5", {}}, {ESC "[[", {}}, {ESC "O5", {}}, {ESC "[M#", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));

    // A sequence that never ends is dropped at its length limit; what follows counts as typed.
    const std::size_t digits = 100;
    const std::size_t swallowed = KeyDecoder::sequence_limit_bytes - 1;   // ESC [ and then 62 digits, and one more
    EXPECT_EQ(decode(ESC "[" + std::string(digits, '1') + "A"), text(std::string(digits - swallowed, '1') + "A"));
    // Long but finished within the limit: consumed whole.
    EXPECT_EQ(decode(ESC "[" + std::string(KeyDecoder::sequence_limit_bytes - 3, '1') + "~z"), text("z"));
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
    const Case cases[] = {
        {"\xc3\xa9", {0x82}},               // é
        {"\xe2\x96\x91", {0xB0}},           // ░
        {"\xe2\x96\x88\xe2\x94\x80", {0xDB, 0xC4}},
        {"\xc2\xa0", {0xFF}},               // no-break space
        {"\xe2\x98\xba", {0x01}},           // ☺
        {"\xe2\x82\xac", {}},               // € has no place in the code page
        {"\xf0\x9f\x98\x80z", {'z'}},       // nor has an emoji
        // Malformed: dropped, and the byte that broke a character is read afresh.
        {"\x80", {}}, {"\xbf\xff\xfe\xc0\xc1\xf5", {}},
        {"\xc3z", {'z'}}, {"\xe2\x96z", {'z'}}, {"\xc3" ESC "[A", ext(72)}, {"\xc3\xc3\xa9", {0x82}},
        {"\xc0\xaf", {}}, {"\xe0\x80\xaf", {}}, {"\xf0\x80\x80\xaf", {}},        // overlong
        {"\xed\xa0\x80", {}}, {"\xf4\x90\x80\x80", {}},                            // surrogate, past U+10FFFF
        {"a\xc3\xa9" "b", {'a', 0x82, 'b'}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, SplitAnywhereWithinTheTimeoutDecodesTheSame) {
    const char* inputs[] = {
        ESC "[1;5A", ESC "[24~", ESC "OP", ESC "O5Q", ESC "[[E", ESC "[3;2~" "x", ESC "[<0;1;2Mq",
        ESC "[M !!k", "\xe2\x96\x91" "\xc3\xa9", ESC "x", ESC ESC "[B", ESC "[200~ab" ESC "[201~",
    };
    for (const char* input : inputs) {
        const std::string bytes = input;
        const Keys whole = decode(bytes);
        for (std::size_t k = 1; k < bytes.size(); ++k) {
            KeyDecoder decoder(timeout_us);
            feed_all(decoder, bytes.substr(0, k), 1'000);
            feed_all(decoder, bytes.substr(k), 1'000 + timeout_us - 1);
            decoder.advance(1'000 + 3 * timeout_us);
            EXPECT_EQ(drain(decoder), whole) << testing::PrintToString(bytes) << " split at " << k;
        }
        // A byte at a time, each gap just inside the timeout: the timeout runs from the latest byte.
        KeyDecoder decoder(timeout_us);
        std::uint64_t now_us = 0;
        for (char c : bytes) {
            feed_all(decoder, std::string(1, c), now_us);
            now_us += timeout_us - 1;
        }
        decoder.advance(now_us + timeout_us);
        EXPECT_EQ(drain(decoder), whole) << testing::PrintToString(bytes) << " a byte at a time";
    }
}

TEST(KeyDecoder, LoneEscapeResolvesWhenItsTimeRunsOut) {
    KeyDecoder decoder(timeout_us);
    EXPECT_EQ(decoder.deadline_us(), 0u);
    feed_all(decoder, ESC, 7'000);
    EXPECT_EQ(decoder.deadline_us(), 7'000 + timeout_us);
    decoder.advance(7'000 + timeout_us - 1);
    EXPECT_FALSE(decoder.key_available());
    decoder.advance(7'000 + timeout_us);
    EXPECT_EQ(drain(decoder), Keys{27});
    EXPECT_EQ(decoder.deadline_us(), 0u);

    // A complete sequence leaves nothing pending.
    feed_all(decoder, ESC "[A", 100'000);
    EXPECT_EQ(decoder.deadline_us(), 0u);
    EXPECT_EQ(drain(decoder), ext(72));
}

TEST(KeyDecoder, TheRestOfASequenceAfterTheTimeoutIsTyped) {
    const struct {
        const char* first;
        const char* rest;
        Keys keys;
    } cases[] = {
        {ESC, "[A", {27, '[', 'A'}},
        {ESC "[", "A", {27, '[', 'A'}},
        {ESC "O", "P", {27, 'O', 'P'}},
        {ESC "[1", ";5A", text(";5A")},        // a longer fragment is dropped, not typed
        {ESC "[[", "A", text("A")},
    };
    for (const auto& c : cases) {
        // feed() resolves what ran out before it reads the new bytes, without an advance() between.
        KeyDecoder decoder(timeout_us);
        feed_all(decoder, c.first, 0);
        feed_all(decoder, c.rest, timeout_us);
        decoder.advance(10 * timeout_us);
        EXPECT_EQ(drain(decoder), c.keys) << c.first << " then " << c.rest;
    }
}

TEST(KeyDecoder, EscapeTimeoutFromEscdelay) {
    const struct {
        const char* value;
        std::uint64_t timeout_us;
    } cases[] = {
        {nullptr, 50'000}, {"", 50'000}, {"25", 25'000}, {"0", 0}, {"1000", 1'000'000},
        {"10000", 10'000'000}, {"10001", 50'000}, {"99999999999999999999999", 50'000},
        {"abc", 50'000}, {"-5", 50'000}, {"+5", 50'000}, {"10x", 50'000}, {" 10", 50'000}, {"1.5", 50'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_timeout_us_from_env(c.value), c.timeout_us) << (c.value ? c.value : "(unset)");

    KeyDecoder fast(escape_timeout_us_from_env("25"));
    feed_all(fast, ESC, 0);
    fast.advance(24'999);
    EXPECT_FALSE(fast.key_available());
    fast.advance(25'000);
    EXPECT_EQ(drain(fast), Keys{27});

    // No delay at all: Escape is resolved as soon as advance() runs, yet a sequence read in one
    // piece still decodes.
    KeyDecoder instant(0);
    feed_all(instant, ESC, 0);
    EXPECT_NE(instant.deadline_us(), 0u);
    instant.advance(0);
    feed_all(instant, ESC "[B", 0);
    EXPECT_EQ(drain(instant), Keys{27} + ext(80));
}

// The host's loop: read no more than there is room for, and take keys out as the program reads them.
TEST(KeyDecoder, LongPasteDrainsFullyInBoundedSpace) {
    std::string paste;
    Keys expected;
    for (int i = 0; paste.size() < 100'000; ++i) {
        if (i % 50 == 49) {
            paste += ESC "[B";
            expected = expected + ext(80);
        } else if (i % 7 == 0) {
            paste += "\xc3\xa9";
            expected.push_back(0x82);
        } else {
            const char c = static_cast<char>('a' + i % 26);
            paste += c;
            expected.push_back(c);
        }
    }
    KeyDecoder decoder(timeout_us);
    const auto* data = reinterpret_cast<const std::uint8_t*>(paste.data());
    std::size_t offset = 0;
    Keys keys;
    std::uint64_t now_us = 0;
    int rounds = 0;
    while (offset < paste.size() || decoder.key_available()) {
        ASSERT_LT(++rounds, 100'000) << "no progress";
        const std::size_t space = decoder.space_bytes();
        const std::size_t chunk = std::min<std::size_t>(4096, paste.size() - offset);
        const std::size_t taken = decoder.feed(data + offset, chunk, now_us);
        ASSERT_EQ(taken, std::min(space, chunk));
        offset += taken;
        ASSERT_LE(decoder.keys_queued(), KeyDecoder::queue_capacity);
        for (int k = 0; k < 300 && decoder.key_available(); ++k) keys.push_back(decoder.pop_key());
        now_us += 1'000;
    }
    EXPECT_EQ(keys, expected);

    // Fed with no key taken until it takes no more: the queue fills to within two keys, and a
    // sequence left pending at each stop (the input is odd by one byte) loses nothing.
    KeyDecoder full(timeout_us);
    std::string pairs = "a";
    Keys expected_pairs = {'a'};
    for (int i = 0; i < 5'000; ++i) {
        pairs += ESC "x";
        expected_pairs = expected_pairs + Keys{27, 'x'};
    }
    const auto* pair_data = reinterpret_cast<const std::uint8_t*>(pairs.data());
    Keys pair_keys;
    offset = 0;
    while (offset < pairs.size()) {
        while (const std::size_t taken = full.feed(pair_data + offset, pairs.size() - offset, 0)) {
            offset += taken;
            ASSERT_LE(full.keys_queued(), KeyDecoder::queue_capacity);
        }
        if (offset < pairs.size()) {
            ASSERT_GE(full.keys_queued(), KeyDecoder::queue_capacity - 2);
        }
        pair_keys = pair_keys + drain(full);
    }
    EXPECT_EQ(pair_keys + drain(full), expected_pairs);

    // ESC [ left to time out, then more bytes than there is room for: the two keys it turns into
    // are counted in the room.
    KeyDecoder late(timeout_us);
    feed_all(late, ESC "[", 0);
    const std::string flood(KeyDecoder::queue_capacity, 'q');
    const std::size_t taken = late.feed(reinterpret_cast<const std::uint8_t*>(flood.data()), flood.size(), timeout_us);
    const Keys timed_out = {27, '['};
    EXPECT_EQ(drain(late), timed_out + text(flood.substr(0, taken)));
    EXPECT_EQ(taken, KeyDecoder::queue_capacity - 2);
}

bool is_scan_code(int v) { return v >= 0 && v <= 255 && keys::is_scan_code(static_cast<std::uint8_t>(v)); }

// Bytes that make sequences likely, and some that break them.
std::uint8_t random_byte(std::mt19937& rng) {
    static const char alphabet[] = "\x1b\x1b\x1b[[[OOO0123456789;;~~ABCDHFPQRSZMabcd$^@<?Iu \r\x7f\x08\x00";
    std::uniform_int_distribution<int> pick(0, 9);
    if (pick(rng) < 2) return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
    return static_cast<std::uint8_t>(alphabet[std::uniform_int_distribution<std::size_t>(0, sizeof alphabet - 2)(rng)]);
}

TEST(KeyDecoder, RandomInputKeepsExtendedKeysWholeAndSplitsDoNotMatter) {
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<std::uint8_t> bytes(std::uniform_int_distribution<std::size_t>(1, 400)(rng));
        for (auto& b : bytes) b = random_byte(rng);

        KeyDecoder whole(timeout_us);
        ASSERT_EQ(whole.feed(bytes.data(), bytes.size(), 0), bytes.size());
        whole.advance(timeout_us);
        const Keys expected = drain(whole);

        // Random pieces, gaps inside the timeout, keys taken out at random: the same keys.
        // Gaps past it, on a second decoder: still only whole extended keys.
        KeyDecoder split(timeout_us), slow(timeout_us);
        Keys keys, slow_keys;
        std::size_t offset = 0, slow_offset = 0;
        std::uint64_t now_us = 0, slow_now_us = 0;
        auto take = [&](KeyDecoder& d, Keys& out) {
            const int n = std::uniform_int_distribution<int>(0, 8)(rng);
            for (int k = 0; k < n && d.key_available(); ++k) out.push_back(d.pop_key());
        };
        while (offset < bytes.size() || slow_offset < bytes.size()) {
            const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 12)(rng);
            offset += split.feed(bytes.data() + offset, std::min(piece, bytes.size() - offset), now_us);
            slow_offset += slow.feed(bytes.data() + slow_offset, std::min(piece, bytes.size() - slow_offset),
                                     slow_now_us);
            now_us += std::uniform_int_distribution<std::uint64_t>(0, timeout_us - 1)(rng);
            slow_now_us += std::uniform_int_distribution<std::uint64_t>(0, 2 * timeout_us)(rng);
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) slow.advance(slow_now_us);
            take(split, keys);
            take(slow, slow_keys);
        }
        split.advance(now_us + timeout_us);
        slow.advance(slow_now_us + timeout_us);
        keys = keys + drain(split);
        slow_keys = slow_keys + drain(slow);
        ASSERT_EQ(keys, expected) << "trial " << trial;

        const Keys* outputs[] = {&expected, &slow_keys};
        for (const Keys* out : outputs) {
            for (std::size_t i = 0; i < out->size(); ++i) {
                ASSERT_GE((*out)[i], 0);
                ASSERT_LE((*out)[i], 255);
                if ((*out)[i] == 0) {
                    ASSERT_LT(i + 1, out->size()) << "trial " << trial << ": a 0 at the end";
                    ASSERT_TRUE(is_scan_code((*out)[i + 1])) << "trial " << trial << ": 0 then " << (*out)[i + 1];
                    ++i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace telvo
