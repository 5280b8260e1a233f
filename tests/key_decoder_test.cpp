#include "host/terminal/key_decoder.hpp"
#include "host/terminal/terminal_probe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "support/pc_keys.hpp"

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

// Feeds `bytes` as the host does, taking keys out whenever feed() wants room.
void feed_taking_keys(KeyDecoder& decoder, const std::string& bytes, std::uint64_t now_us, Keys& keys) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t taken = decoder.feed(data + offset, bytes.size() - offset, now_us);
        offset += taken;
        if (taken == 0) {
            ASSERT_TRUE(decoder.key_available()) << "feed() took nothing with no key to take";
            while (decoder.key_available()) keys.push_back(decoder.pop_key());
        }
    }
}

// The keys for `bytes` arriving at once, with anything left pending resolved afterwards (a
// string's body waits longest, for the reply window).
Keys decode(const std::string& bytes) {
    KeyDecoder decoder(timeout_us);
    Keys keys;
    feed_taking_keys(decoder, bytes, 1'000, keys);
    decoder.advance(1'000 + KeyDecoder::reply_window_us);
    return keys + drain(decoder);
}

struct Case {
    const char* bytes;
    Keys keys;
};

TEST(KeyDecoder, ExtendedKeysInEveryForm) {
    const Case cases[] = {
        // CSI and SS3 arrows, Home, End.
        {ESC "[A", ext(72)},
        {ESC "[B", ext(80)},
        {ESC "[C", ext(77)},
        {ESC "[D", ext(75)},
        {ESC "OA", ext(72)},
        {ESC "OB", ext(80)},
        {ESC "OC", ext(77)},
        {ESC "OD", ext(75)},
        {ESC "[H", ext(71)},
        {ESC "[F", ext(79)},
        {ESC "OH", ext(71)},
        {ESC "OF", ext(79)},
        // The editing keys as ESC [ n ~, rxvt's Home and End among them.
        {ESC "[1~", ext(71)},
        {ESC "[7~", ext(71)},
        {ESC "[4~", ext(79)},
        {ESC "[8~", ext(79)},
        {ESC "[2~", ext(82)},
        {ESC "[3~", ext(83)},
        {ESC "[5~", ext(73)},
        {ESC "[6~", ext(81)},
        // Function keys: SS3, the Linux console, old xterm and rxvt, and the rest as ESC [ n ~.
        {ESC "OP", ext(59)},
        {ESC "OQ", ext(60)},
        {ESC "OR", ext(61)},
        {ESC "OS", ext(62)},
        {ESC "[[A", ext(59)},
        {ESC "[[B", ext(60)},
        {ESC "[[C", ext(61)},
        {ESC "[[D", ext(62)},
        {ESC "[[E", ext(63)},
        {ESC "[11~", ext(59)},
        {ESC "[12~", ext(60)},
        {ESC "[13~", ext(61)},
        {ESC "[14~", ext(62)},
        {ESC "[15~", ext(63)},
        {ESC "[17~", ext(64)},
        {ESC "[18~", ext(65)},
        {ESC "[19~", ext(66)},
        {ESC "[20~", ext(67)},
        {ESC "[21~", ext(68)},
        {ESC "[23~", ext(133)},
        {ESC "[24~", ext(134)},
        {ESC "[Z", ext(15)},
        // Modifier parameters that carry no modifier.
        {ESC "[1;1A", ext(72)},
        {ESC "[3;1~", ext(83)},
        {ESC "O1P", ext(59)},
        {ESC "[1;5Z", ext(15)},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, PlainBytesAndEscapeCombinations) {
    const Case cases[] = {
        {"a", {'a'}},
        {"Z~[", {'Z', '~', '['}},
        {" ", {' '}},
        {"\x7f", {8}},
        {"\x08", {8}},
        {"\r", {13}},
        {"\n", {10}},
        {"\t", {9}},
        {"\x01", {1}},
        {"\x1f", {31}},
        // Escape alone; ESC ESC is Escape twice, and a third ESC makes the first plain Escape.
        {ESC, {27}},
        {ESC ESC, {27, 27}},
        {ESC ESC ESC, {27, 27, 27}},
        // ESC at once before a control byte is Alt with its key (the table of every host has
        // the common ones): after ESC ESC the second ESC is that Alt.
        {ESC "\n", ext(28)},
        {ESC "\x1a", ext(44)},
        {ESC ESC "\r", Keys{27} + ext(28)},
        {ESC ESC "\t", Keys{27} + ext(165)},
        // Alt with a control byte the PC has no code for: nothing, and the next key is whole.
        {ESC "\x1c" "a", {'a'}},
        {ESC "\x1f" "a", {'a'}},
        // The keypad in application mode.
        {ESC "OM", {13}},
        {ESC "Op", {'0'}},
        {ESC "Oy", {'9'}},
        {ESC "Ok", {'+'}},
        {ESC "OX", {'='}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
    const std::string nul_between("a\0b", 3);
    EXPECT_EQ(decode(nul_between), text("ab"));
    EXPECT_EQ(decode(std::string(ESC "\0a", 3)), text("a"));  // Alt+Ctrl+Space: nothing
}

// The table every host runs: the bytes a terminal sends for each key give what the PC gives,
// arriving at once and a byte at a time within the timeout alike.
TEST(KeyDecoder, ThePcKeyTable) {
    std::string error;
    const std::vector<test::PcKeyCase> cases = test::pc_key_cases(error);
    ASSERT_EQ(error, "");
    for (const test::PcKeyCase& c : cases) {
        if (c.terminal.empty()) continue;  // a terminal cannot tell it apart
        const Keys expected(c.values.begin(), c.values.end());
        EXPECT_EQ(decode(c.terminal), expected) << c.name;
        KeyDecoder decoder(timeout_us);
        std::uint64_t now_us = 1'000;
        for (const char byte : c.terminal) feed_all(decoder, std::string(1, byte), now_us += timeout_us / 2);
        decoder.advance(now_us + KeyDecoder::reply_window_us);
        EXPECT_EQ(drain(decoder), expected) << c.name << ", a byte at a time";
    }
}

// The PC's codes for each key, plain and with Shift, Ctrl and Alt, and the forms terminals send
// for it with xterm's modifier parameter (written %d).
struct ModifiedKey {
    const char* name;
    std::vector<const char*> forms;
    int none, shift, ctrl, alt;
};

const ModifiedKey modified_keys[] = {
    {"Up", {ESC "[1;%dA", ESC "O1;%dA", ESC "O%dA"}, 72, 72, 141, 152},
    {"Down", {ESC "[1;%dB", ESC "O%dB"}, 80, 80, 145, 160},
    {"Left", {ESC "[1;%dD", ESC "O1;%dD"}, 75, 75, 115, 155},
    {"Right", {ESC "[1;%dC", ESC "O%dC"}, 77, 77, 116, 157},
    {"Home", {ESC "[1;%dH", ESC "[1;%d~", ESC "[7;%d~", ESC "O%dH"}, 71, 71, 119, 151},
    {"End", {ESC "[1;%dF", ESC "[4;%d~", ESC "[8;%d~", ESC "O1;%dF"}, 79, 79, 117, 159},
    {"PgUp", {ESC "[5;%d~"}, 73, 73, 132, 153},
    {"PgDn", {ESC "[6;%d~"}, 81, 81, 118, 161},
    {"Ins", {ESC "[2;%d~"}, 82, 82, 146, 162},
    {"Del", {ESC "[3;%d~"}, 83, 83, 147, 163},
    {"F1", {ESC "[1;%dP", ESC "O1;%dP", ESC "O%dP", ESC "[11;%d~"}, 59, 84, 94, 104},
    {"F2", {ESC "[1;%dQ", ESC "O%dQ", ESC "[12;%d~"}, 60, 85, 95, 105},
    {"F3", {ESC "[1;%dR", ESC "O1;%dR", ESC "[13;%d~"}, 61, 86, 96, 106},
    {"F4", {ESC "[1;%dS", ESC "O%dS", ESC "[14;%d~"}, 62, 87, 97, 107},
    {"F5", {ESC "[15;%d~"}, 63, 88, 98, 108},
    {"F6", {ESC "[17;%d~"}, 64, 89, 99, 109},
    {"F7", {ESC "[18;%d~"}, 65, 90, 100, 110},
    {"F8", {ESC "[19;%d~"}, 66, 91, 101, 111},
    {"F9", {ESC "[20;%d~"}, 67, 92, 102, 112},
    {"F10", {ESC "[21;%d~"}, 68, 93, 103, 113},
    {"F11", {ESC "[23;%d~"}, 133, 135, 137, 139},
    {"F12", {ESC "[24;%d~"}, 134, 136, 138, 140},
};

std::string with_modifier(const char* form, int modifier) {
    char bytes[32];
    std::snprintf(bytes, sizeof bytes, form, modifier);
    return bytes;
}

TEST(KeyDecoder, ModifierParametersGiveThePcCodes) {
    // xterm's parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl); 9-16 add Meta, read as Alt. Of several,
    // Alt wins, then Ctrl, then Shift.
    enum Column { none, shift, ctrl, alt };
    const Column column_of_parameter[] = {none, none, shift, alt, alt, ctrl, ctrl, alt, alt,
                                          alt,  alt,  alt,   alt, alt, alt,  alt,  alt};
    for (const ModifiedKey& key : modified_keys) {
        const int codes[] = {key.none, key.shift, key.ctrl, key.alt};
        for (const char* form : key.forms) {
            for (int m = 1; m <= 16; ++m) {
                const std::string bytes = with_modifier(form, m);
                EXPECT_EQ(decode(bytes + "z"), ext(codes[column_of_parameter[m]]) + text("z"))
                    << key.name << " as " << testing::PrintToString(bytes);
            }
        }
    }
    // A parameter past the modifiers leaves the key plain; Shift-Tab stays Shift-Tab.
    EXPECT_EQ(decode(ESC "[1;17A"), ext(72));
    EXPECT_EQ(decode(ESC "[3;99~"), ext(83));
    EXPECT_EQ(decode(ESC "[1;5Z"), ext(15));
}

TEST(KeyDecoder, RxvtModifiedKeysGiveThePcCodes) {
    const Case cases[] = {
        // Shift-arrows as ESC [ a-d: the arrow, as on the PC. Ctrl-arrows as ESC O a-d.
        {ESC "[a", ext(72)},
        {ESC "[b", ext(80)},
        {ESC "[c", ext(77)},
        {ESC "[d", ext(75)},
        {ESC "Oa", ext(141)},
        {ESC "Ob", ext(145)},
        {ESC "Oc", ext(116)},
        {ESC "Od", ext(115)},
        // The editing and function keys: ^ Ctrl, $ Shift, @ Ctrl+Shift (Ctrl wins).
        {ESC "[2^", ext(146)},
        {ESC "[3^", ext(147)},
        {ESC "[5^", ext(132)},
        {ESC "[6^", ext(118)},
        {ESC "[7^", ext(119)},
        {ESC "[8^", ext(117)},
        {ESC "[11^", ext(94)},
        {ESC "[24^", ext(138)},
        {ESC "[2$", ext(82)},
        {ESC "[3$", ext(83)},
        {ESC "[7$", ext(71)},
        {ESC "[11$", ext(84)},
        {ESC "[21$", ext(93)},
        {ESC "[24$", ext(136)},
        {ESC "[3@", ext(147)},
        {ESC "[6@", ext(118)},
        {ESC "[11@", ext(94)},
        {ESC "[23@", ext(137)},
        // Alt as an ESC before the whole sequence, alone or with other modifiers (Alt wins).
        {ESC ESC "[A", ext(152)},
        {ESC ESC "[B", ext(160)},
        {ESC ESC "[C", ext(157)},
        {ESC ESC "[D", ext(155)},
        {ESC ESC "[7~", ext(151)},
        {ESC ESC "[8~", ext(159)},
        {ESC ESC "[5~", ext(153)},
        {ESC ESC "[3~", ext(163)},
        {ESC ESC "[11~", ext(104)},
        {ESC ESC "[24~", ext(140)},
        {ESC ESC "[[A", ext(104)},
        {ESC ESC "OP", ext(104)},
        {ESC ESC "Oa", ext(152)},
        {ESC ESC "[a", ext(152)},
        {ESC ESC "[5^", ext(153)},
        {ESC ESC "[1;5D", ext(155)},
        // ESC ESC ESC: Escape, then an Alt sequence.
        {ESC ESC ESC "[A", Keys{27} + ext(152)},
        // The Alt-prefixed keypad gives nothing: on the PC, Alt and the keypad enter a code.
        {ESC ESC "Op", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(std::string(c.bytes) + "z"), c.keys + text("z"))
            << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, EscapeBeforeAPrintableKeyIsAlt) {
    // The PC's codes by keyboard row.
    const struct {
        const char* keys;
        int first_code;
    } rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}, {"1234567890-=", 120}};
    for (const auto& row : rows) {
        for (int i = 0; row.keys[i] != '\0'; ++i) {
            const Keys alt = ext(row.first_code + i);
            const char c = row.keys[i];
            EXPECT_EQ(decode(ESC + std::string(1, c) + "z"), alt + text("z")) << "Alt-" << c;
            const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            // Alt with Shift: the same key. O, P and X also open sequences and strings; they
            // are Alt when nothing follows within the timeout.
            if (upper == 'O' || upper == 'P' || upper == 'X') {
                EXPECT_EQ(decode(ESC + std::string(1, upper)), alt) << "Alt-" << upper;
            } else {
                EXPECT_EQ(decode(ESC + std::string(1, upper) + "z"), alt + text("z")) << "Alt-" << upper;
            }
        }
    }
    const Case cases[] = {
        // Printable characters the PC has no Alt code for: dropped, the next key unharmed.
        {ESC " z", text("z")},
        {ESC "!z", text("z")},
        {ESC ";z", text("z")},
        {ESC "~z", text("z")},
        {ESC "\\z", text("z")},
        {ESC "\xc3\xa9z", text("z")},
        {ESC "\xe2\x96\x91z", text("z")},
        // ESC [ and the string openers with nothing after them: Alt with that key.
        {ESC "[", {}},
        {ESC "]", {}},
        {ESC "_", {}},
        {ESC "^", {}},
        // ESC ESC before a printable key: Escape, then Alt with it.
        {ESC ESC "x", Keys{27} + ext(45)},
        {ESC ESC "!", {27}},
        {ESC ESC "[", {27}},
        {ESC ESC "O", Keys{27} + ext(24)},
        {ESC ESC "P", Keys{27} + ext(25)},
        {ESC ESC "]", {27}},
        // A UTF-8 character with Alt, broken off: the breaking byte is read afresh.
        {ESC "\xc3z", text("z")},
        {ESC "\xc3" ESC "x", ext(45)},
        {ESC "\x80z", text("z")},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

// Bytes fed in pieces of `piece`, `gap_us` apart, then the time allowed to run out.
Keys decode_in_pieces(const std::string& bytes, std::size_t piece, std::uint64_t gap_us) {
    KeyDecoder decoder(timeout_us);
    Keys keys;
    std::uint64_t now_us = 1'000;
    for (std::size_t at = 0; at < bytes.size(); at += piece, now_us += gap_us)
        feed_taking_keys(decoder, bytes.substr(at, piece), now_us, keys);
    decoder.advance(now_us + KeyDecoder::reply_window_us);
    return keys + drain(decoder);
}

TEST(KeyDecoder, LongSequencesAreConsumedToTheirFinalByte) {
    const std::string digits(100'000, '9');
    std::string hundred_parameters;
    for (int i = 0; i < 100; ++i) hundred_parameters += "1;";
    const std::string limit_long(KeyDecoder::sequence_limit_bytes, '0');
    const std::string inputs[] = {
        ESC "[" + digits + "A",  // 100,000 digits
        ESC "[" + digits + ";5~",
        ESC "O" + hundred_parameters + "P",  // SS3 with 100 parameters
        ESC "[" + hundred_parameters + "1A",
        ESC "[" + limit_long + "1~",  // a plain key's digits, but too long to be one
        ESC "O" + limit_long + "5P",
        ESC "[?" + digits + "$y",  // a long reply with a private marker and an intermediate
        ESC "[" + digits + " " + digits + "q",  // parameters after an intermediate, however many
        ESC ESC "[" + digits + "C",
    };
    for (const std::string& input : inputs) {
        const std::string shown =
            testing::PrintToString(input.substr(0, 12)) + "... (" + std::to_string(input.size()) + " bytes)";
        EXPECT_EQ(decode(input + "z"), text("z")) << shown;
        // In reads of any size, with gaps inside the timeout: the same.
        for (const std::size_t piece : {1u, 7u, 64u, 4000u})
            EXPECT_EQ(decode_in_pieces(input + "z", piece, timeout_us - 1), text("z"))
                << shown << " in pieces of " << piece;
    }
    // Just within the limit it is still a key; a control byte still cuts a long one short.
    const std::string longest_key = ESC "[" + std::string(KeyDecoder::sequence_limit_bytes - 4, '0') + "1~";
    ASSERT_EQ(longest_key.size(), KeyDecoder::sequence_limit_bytes);
    EXPECT_EQ(decode(longest_key), ext(71));
    EXPECT_EQ(decode(ESC "[" + digits +
                     "\r"
                     "z"),
              text("\rz"));
    EXPECT_EQ(decode(ESC "[" + digits + ESC "[B"), ext(80));
    // A long one left unfinished is dropped when its time runs out, and typing goes on.
    EXPECT_EQ(decode_in_pieces(ESC "[" + digits, 1000, timeout_us - 1), Keys{});
    KeyDecoder decoder(timeout_us);
    Keys keys;
    feed_taking_keys(decoder, ESC "[" + digits, 0, keys);
    EXPECT_EQ(decoder.deadline_us(), timeout_us);
    feed_all(decoder, "z", timeout_us);
    EXPECT_EQ(keys + drain(decoder), text("z"));
}

// A control string of each kind, ended by each terminator, with the bodies replies carry.
std::vector<std::string> control_strings() {
    const char* openers[] = {ESC "P", ESC "]", ESC "_", ESC "^", ESC "X"};
    const char* terminators[] = {ESC "\\", "\x07"};
    const std::string bodies[] = {
        "",
        "4;0;rgb:0000/0000/aaaa",  // a colour reply
        "1$r0;1m",  // a setting reply
        "Gi=1;OK",  // a graphics reply
        "[A;[1;5A~O"
        "\xc3\xa9\xe2\x96\x91"
        "\x9c\x90",  // what would be keys and C1 bytes outside one
        std::string(100'000, 'q'),  // far past the stored length
    };
    std::vector<std::string> strings;
    for (const char* opener : openers)
        for (const char* terminator : terminators)
            for (const std::string& body : bodies) strings.push_back(opener + body + terminator);
    return strings;
}

constexpr std::uint64_t window_us = KeyDecoder::reply_window_us;
static_assert(window_us > timeout_us, "the cases below tell the reply window from the Escape timeout");

TEST(KeyDecoder, ControlStringsAreConsumedToTheirTerminator) {
    for (const std::string& s : control_strings()) {
        const std::string shown =
            testing::PrintToString(s.substr(0, 12)) + "... (" + std::to_string(s.size()) + " bytes)";
        EXPECT_EQ(decode(s + "z"), text("z")) << shown;
        EXPECT_EQ(decode("a" + s + ESC "[Bb"), text("a") + ext(80) + text("b")) << shown;
        EXPECT_EQ(decode(s + s + ESC), Keys{27}) << shown;
        // A reply that trickles in, every gap in its body just inside the reply window (longer
        // than the Escape timeout), is still consumed whole. Only the opener must come with the
        // byte after it and ST's two bytes together, as the bytes of any ESC sequence must (an
        // opener alone is Alt with that key).
        const std::size_t terminator_size = s.back() == '\\' ? 2 : 1;
        const std::string body = s.substr(2, s.size() - 2 - terminator_size);
        if (body.empty()) continue;
        for (const std::size_t piece : {1u, 13u, 4000u}) {
            if (piece == 1 && body.size() > 100) continue;
            KeyDecoder decoder(timeout_us);
            std::uint64_t now_us = 0;
            feed_all(decoder, s.substr(0, 3), now_us);
            for (std::size_t at = 1; at < body.size(); at += piece) {
                EXPECT_EQ(decoder.deadline_us(), now_us + window_us) << shown << " at " << at;
                now_us += window_us - 1;
                decoder.advance(now_us);
                feed_all(decoder, body.substr(at, piece), now_us);
            }
            now_us += window_us - 1;
            feed_all(decoder, s.substr(s.size() - terminator_size) + "z", now_us);
            decoder.advance(now_us + window_us);
            EXPECT_EQ(drain(decoder), text("z")) << shown << " in pieces of " << piece << ", far apart";
        }
    }
}

TEST(KeyDecoder, ControlStringsSplitAtEveryByteDecodeTheSame) {
    for (const std::string& s : control_strings()) {
        if (s.size() > 100) continue;
        const std::string bytes = "a" + s + ESC "[1;5Cb";
        for (std::size_t k = 1; k < bytes.size(); ++k) {
            KeyDecoder decoder(timeout_us);
            feed_all(decoder, bytes.substr(0, k), 1'000);
            feed_all(decoder, bytes.substr(k), 1'000 + timeout_us - 1);
            decoder.advance(1'000 + 3 * timeout_us);
            EXPECT_EQ(drain(decoder), text("a") + ext(116) + text("b"))
                << testing::PrintToString(bytes) << " split at " << k;
        }
    }
}

// The opener's key as the PC gives it with Alt: P and X have codes, ] _ ^ none.
struct Opener {
    const char* bytes;
    Keys alt;
};
const Opener openers[] = {{ESC "P", ext(25)}, {ESC "]", {}}, {ESC "_", {}}, {ESC "^", {}}, {ESC "X", ext(45)}};

TEST(KeyDecoder, AStringThatStallsOrIsCutShortWasTyped) {
    // After the opener's Alt key: what each body gives.
    const Case endings[] = {
        // Nothing ends it: once it has stalled it is Alt with the opener, and the rest as typed.
        {"abc", text("abc")},
        {"typed \xc3\xa9 more", text("typed \x82 more")},
        {"[A", text("[A")},
        {"", {}},
        // A control byte no reply holds ends it the same way, and is read as typed after it.
        {"typed\rz", text("typed\rz")},
        {"typed\tz", text("typed\tz")},
        {"typed\x7fz", text("typed") + Keys{8} + text("z")},
        {"typed\x18z", text("typed\x18z")},
        {"\x03z", text("\x03z")},
        // So does an ESC not before "\", read as anywhere after it.
        {"typed" ESC "x", text("typed") + ext(45)},
        {"typed" ESC "[Az", text("typed") + ext(72) + text("z")},
        {"typed" ESC ESC "[A", text("typed") + ext(152)},
        {"typed" ESC "\rz", text("typed") + ext(28) + text("z")},
        {"typed" ESC "]more" ESC "\\z", text("typedz")},  // a string after the typing
        {"ab" ESC "]cd", text("abcd")},  // Alt+], a, b, Alt+], c, d
    };
    for (const Opener& opener : openers) {
        for (const Case& ending : endings) {
            const std::string bytes = std::string(opener.bytes) + ending.bytes;
            EXPECT_EQ(decode(bytes), opener.alt + ending.keys) << testing::PrintToString(bytes);
        }
        // An ESC alone after it goes with it: no key at all (nor Escape).
        EXPECT_EQ(decode(std::string(opener.bytes) + "typed" ESC), Keys{}) << opener.bytes;
        // Until the window has run out the body may still be a reply's: nothing is given yet.
        KeyDecoder decoder(timeout_us);
        feed_all(decoder, std::string(opener.bytes) + "ab", 0);
        EXPECT_EQ(decoder.deadline_us(), window_us);
        decoder.advance(window_us - 1);
        EXPECT_FALSE(decoder.key_available());
        feed_all(decoder, "c", window_us - 1);
        decoder.advance(2 * window_us - 2);
        EXPECT_FALSE(decoder.key_available());
        decoder.advance(2 * window_us - 1);
        EXPECT_EQ(drain(decoder), opener.alt + text("abc")) << opener.bytes;
        EXPECT_EQ(decoder.deadline_us(), 0u);
        // A body longer than is kept is no typing: dropped where it stalls, and typing goes on.
        feed_all(decoder, std::string(opener.bytes) + std::string(KeyDecoder::sequence_limit_bytes, 'q'), 0);
        feed_all(decoder, "z", window_us);
        EXPECT_EQ(drain(decoder), text("z")) << opener.bytes;
    }
}

TEST(KeyDecoder, AltWithAStringOpenerThenTypingInReadsOfEverySize) {
    // The terminal sends the opener with its ESC; what is typed after it comes in reads of every
    // size, each gap any of those below (within and past the Escape timeout and the reply
    // window). Whatever the reads, every key typed arrives, in order, after the opener's Alt key.
    const std::uint64_t gaps_us[] = {0, 1'000, timeout_us - 1, timeout_us, window_us - 1, window_us, 1'000'000};
    const std::string typed_texts[] = {"abc", "x\xc3\xa9" "5"};  // a UTF-8 character, split too
    const Keys typed_keys[] = {text("abc"), text("x\x82" "5")};
    for (const Opener& opener : openers) {
        for (std::size_t t = 0; t < std::size(typed_texts); ++t) {
            const std::string& typed = typed_texts[t];
            const std::size_t n = typed.size();
            // Each composition of n into reads: bit i set means a read ends after byte i.
            for (unsigned cuts = 0; cuts < (1u << (n - 1)); ++cuts) {
                std::vector<std::string> reads = {std::string(opener.bytes)};
                std::string read;
                for (std::size_t i = 0; i < n; ++i) {
                    read += typed[i];
                    if (i + 1 == n || (cuts & (1u << i)) != 0) {
                        reads.push_back(read);
                        read.clear();
                    }
                }
                // Every gap choice for the first three gaps; later gaps repeat the pattern.
                const std::size_t choices = std::size(gaps_us);
                for (std::size_t pick = 0; pick < choices * choices * choices; ++pick) {
                    KeyDecoder decoder(timeout_us);
                    Keys keys;
                    std::uint64_t now_us = 1'000;
                    std::string shown;
                    for (std::size_t r = 0; r < reads.size(); ++r) {
                        if (r > 0) {
                            std::size_t code = pick;
                            for (std::size_t k = 1; k < (r - 1) % 3 + 1; ++k) code /= choices;
                            now_us += gaps_us[code % choices];
                            decoder.advance(now_us);  // as the host's wait for the next read does
                        }
                        feed_taking_keys(decoder, reads[r], now_us, keys);
                        shown += testing::PrintToString(reads[r]) + "@" + std::to_string(now_us) + " ";
                    }
                    decoder.advance(now_us + window_us);
                    ASSERT_EQ(keys + drain(decoder), opener.alt + typed_keys[t]) << shown;
                }
            }
        }
    }
}

TEST(KeyDecoder, AnEscapeInAStringIsItsTerminatorOrGoesWithIt) {
    // ESC ] 0;abc ESC with its "\" late: the ESC never closes a form as Escape; past the Escape
    // timeout the string has ended with it, and the "\" is typed.
    const struct {
        std::uint64_t delay_us;
        Keys keys;
    } cases[] = {
        {0, text("z")},
        {timeout_us - 1, text("z")},
        {timeout_us, text("\\z")},
        {100'000, text("\\z")},
        {10'000'000, text("\\z")},
    };
    for (const Opener& opener : openers) {
        for (const auto& c : cases) {
            KeyDecoder decoder(timeout_us);
            feed_all(decoder, std::string(opener.bytes) + "0;abc" ESC, 0);
            EXPECT_EQ(decoder.deadline_us(), timeout_us);
            decoder.advance(c.delay_us);
            feed_all(decoder, "\\z", c.delay_us);
            decoder.advance(c.delay_us + window_us);
            EXPECT_EQ(drain(decoder), c.keys) << opener.bytes << ", \"\\\" after " << c.delay_us << " us";
        }
    }
}

TEST(KeyDecoder, C1ControlsTypedAsUtf8AreReadWhole) {
    const Case cases[] = {
        // CSI (U+009B) and SS3 (U+008F) with what follows them: a key, or dropped whole.
        {"\xc2\x9b" "31mz", text("z")},
        {"\xc2\x9b" "Az", ext(72) + text("z")},
        {"\xc2\x9b" "1;5Cz", ext(116) + text("z")},
        {"\xc2\x9b" "3~z", ext(83) + text("z")},
        {"\xc2\x8f" "Pz", ext(59) + text("z")},
        {"\xc2\x9b" "<0;1;2Mz", text("z")},
        {"\xc2\x9b", {}},  // alone: dropped, not Alt-[ nor anything typed
        {"\xc2\x8f", {}},  // not Alt-O
        {"\xc2\x9b" "31\rz", text("\rz")},  // cut short, as ESC [ 3 1 would be
        // Strings (U+0090 DCS, U+009D OSC, U+009E PM, U+009F APC, U+0098 SOS): dropped whole,
        // body and all, ended by ST in either form or by BEL, or cut short, or stalled.
        {"\xc2\x9d" "0;title\xc2\x9c" "z", text("z")},
        {"\xc2\x90" "1$r0m" ESC "\\z", text("z")},
        {"\xc2\x9e" "abc\x07z", text("z")},
        {"\xc2\x9f" "abc\rz", text("\rz")},
        {"\xc2\x98" "abc", {}},
        {"\xc2\x9d", {}},
        {"\xc2\x90", {}},  // not Alt-P
        // Other C1 controls, ST alone among them: dropped, and the next key read.
        {"\xc2\x85z", text("z")},
        {"\xc2\x9cz", text("z")},
        {"\xc2\x80\xc2\x9a" "z", text("z")},
        // With Alt: the same.
        {ESC "\xc2\x9b" "31mz", text("z")},
        // In the body of a string typed with Alt, a C1 CSI goes whole too.
        {ESC "]ab\xc2\x9b" "31mc", text("abc")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_in_pieces(c.bytes, 1000, 0), c.keys) << testing::PrintToString(std::string(c.bytes));
        // Split anywhere, each gap inside the Escape timeout: the same.
        const std::string bytes = c.bytes;
        for (std::size_t k = 1; k < bytes.size(); ++k) {
            KeyDecoder decoder(timeout_us);
            feed_all(decoder, bytes.substr(0, k), 1'000);
            feed_all(decoder, bytes.substr(k), 1'000 + timeout_us - 1);
            decoder.advance(1'000 + timeout_us - 1 + window_us);
            EXPECT_EQ(drain(decoder), c.keys) << testing::PrintToString(bytes) << " split at " << k;
        }
    }
    // A stalled C1 string is dropped whole: the typing after the stall is read.
    KeyDecoder decoder(timeout_us);
    feed_all(decoder, "\xc2\x9d" "abc", 0);
    EXPECT_EQ(decoder.deadline_us(), window_us);
    feed_all(decoder, "z", window_us);
    EXPECT_EQ(drain(decoder), text("z"));
}

TEST(KeyDecoder, UnknownSequencesAreConsumedWhole) {
    // Each is followed by "z" to show the decoder is back between keys right after it.
    const char* sequences[] = {
        ESC "[x",
        ESC "[99~",
        ESC "[0~",
        ESC "[200~",
        ESC "[201~",  // unknown; paste markers
        ESC "[I",
        ESC "[O",  // focus in and out
        ESC "[<0;10;5M",
        ESC "[<35;80;25m",
        ESC "[32;10;5M",  // SGR and urxvt mouse
        ESC "[M #$",
        ESC "[M\x23\x1b\x7f",
        ESC "[M\xff\xc3\x80",  // old-style mouse, raw bytes
        ESC "[?1;2c",
        ESC "[>0;95;0c",
        ESC "[2 q",
        ESC "[1 2A",  // replies, intermediates
        ESC "[123456789~",
        ESC "[1;2;3;4;5A",
        ESC "[1;2;3~",  // over-long parameters
        ESC "[27;5;9~",
        ESC "[9;5u",
        ESC "[1:2A",
        ESC "[=5A",  // other keyboard protocols
        ESC "[2A",
        ESC "[E",
        ESC "[G",
        ESC "[[Z",
        ESC "[[a",
        ESC "OZ",
        ESC "OE",
        ESC "O5~",
    };
    for (const char* s : sequences)
        EXPECT_EQ(decode(std::string(s) + "z"), text("z")) << testing::PrintToString(std::string(s));
}

TEST(KeyDecoder, CutShortSequences) {
    const Case cases[] = {
        // A byte no sequence holds ends it unfinished and counts as typed.
        {ESC "[1;" ESC "[B", ext(80)},
        {ESC "[1\r", {13}},
        {ESC "[5\x7f", {8}},
        {ESC "O\t", {9}},
        {ESC "[[\r", {13}},
        {ESC "[2\xc3\xa9", {0x82}},
        // Left unfinished at the end: dropped once the timeout has run.
        {ESC "[1;5", {}},
        {ESC "[[", {}},
        {ESC "O5", {}},
        {ESC "[M#", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
    const Case cases[] = {
        {"\xc3\xa9", {0x82}},  // é
        {"\xe2\x96\x91", {0xB0}},  // ░
        {"\xe2\x96\x88\xe2\x94\x80", {0xDB, 0xC4}},
        {"\xc2\xa0", {0xFF}},  // no-break space
        {"\xe2\x98\xba", {0x01}},  // ☺
        {"\xe2\x82\xac", {}},  // € has no place in the code page
        {"\xf0\x9f\x98\x80z", {'z'}},  // nor has an emoji
        // Malformed: dropped, and the byte that broke a character is read afresh.
        {"\x80", {}},
        {"\xbf\xff\xfe\xc0\xc1\xf5", {}},
        {"\xc3z", {'z'}},
        {"\xe2\x96z", {'z'}},
        {"\xc3" ESC "[A", ext(72)},
        {"\xc3\xc3\xa9", {0x82}},
        {"\xc0\xaf", {}},
        {"\xe0\x80\xaf", {}},
        {"\xf0\x80\x80\xaf", {}},  // overlong
        {"\xed\xa0\x80", {}},
        {"\xf4\x90\x80\x80", {}},  // surrogate, past U+10FFFF
        {"a\xc3\xa9"
         "b",
         {'a', 0x82, 'b'}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, SplitAnywhereWithinTheTimeoutDecodesTheSame) {
    const char* inputs[] = {
        ESC "[1;5A",
        ESC "[24~",
        ESC "OP",
        ESC "O5Q",
        ESC "[[E",
        ESC
        "[3;2~"
        "x",
        ESC "[<0;1;2Mq",
        ESC "[M !!k",
        "\xe2\x96\x91"
        "\xc3\xa9",
        ESC "x",
        ESC ESC "[B",
        ESC "[200~ab" ESC "[201~",
        ESC "Q" ESC "=" ESC "\xc3\xa9z",
        ESC ESC ESC "Oa",
        ESC "[11^" ESC "[3$" ESC "Ob",
        ESC "]11;rgb:ffff/0000/0000" ESC "\\" ESC "[?2026;2$y" ESC
            "[?62;22c"
            "q",
        ESC "P1$r0m\x07" ESC "_Gi=1;OK" ESC
            "\\"
            "k",
        ESC "]unfinished\r",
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
        {ESC, "x", {27, 'x'}},  // Escape, then a letter typed slower than the timeout
        {ESC, "Q" ESC "q", Keys{27, 'Q'} + ext(16)},
        {ESC "[", "A", text("A")},  // Alt-[ gives nothing
        {ESC "O", "P", ext(24) + text("P")},  // Alt-O
        {ESC ESC, "[A", {27, 27, '[', 'A'}},
        {ESC ESC "[", "A", {27, 'A'}},
        {ESC "P", "x", ext(25) + text("x")},  // Alt-P, not a string
        {ESC "]", "x", text("x")},
        {ESC "[1", ";5A", text(";5A")},  // a longer fragment is dropped, not typed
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
        {nullptr, 50'000},   {"", 50'000},          {"25", 25'000},    {"0", 0},
        {"1000", 1'000'000}, {"10000", 10'000'000}, {"10001", 50'000}, {"99999999999999999999999", 50'000},
        {"abc", 50'000},     {"-5", 50'000},        {"+5", 50'000},    {"10x", 50'000},
        {" 10", 50'000},     {"1.5", 50'000},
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
        ASSERT_LE(TerminalProbe::keys_queued(decoder), KeyDecoder::queue_capacity);
        for (int k = 0; k < 300 && decoder.key_available(); ++k) keys.push_back(decoder.pop_key());
        now_us += 1'000;
    }
    EXPECT_EQ(keys, expected);

    // Fed with no key taken until it takes no more: the queue fills to within the keys a
    // pending sequence may owe, and a sequence left pending at each stop loses nothing.
    KeyDecoder full(timeout_us);
    std::string triples = "a";
    Keys expected_triples = {'a'};
    for (int i = 0; i < 5'000; ++i) {
        triples += ESC ESC "x";
        expected_triples = expected_triples + Keys{27} + ext(45);
    }
    const auto* triple_data = reinterpret_cast<const std::uint8_t*>(triples.data());
    Keys triple_keys;
    offset = 0;
    while (offset < triples.size()) {
        while (const std::size_t taken = full.feed(triple_data + offset, triples.size() - offset, 0)) {
            offset += taken;
            ASSERT_LE(TerminalProbe::keys_queued(full), KeyDecoder::queue_capacity);
        }
        if (offset < triples.size()) {
            ASSERT_GE(TerminalProbe::keys_queued(full), KeyDecoder::queue_capacity - KeyDecoder::owed_keys_limit);
        }
        triple_keys = triple_keys + drain(full);
    }
    EXPECT_EQ(triple_keys + drain(full), expected_triples);

    // What owes the most keys, ESC ESC O, left to time out, then more bytes than there is room
    // for: the three keys it turns into are counted in the room.
    KeyDecoder late(timeout_us);
    feed_all(late, ESC ESC "O", 0);
    const std::string flood(KeyDecoder::queue_capacity, 'q');
    const std::size_t taken = late.feed(reinterpret_cast<const std::uint8_t*>(flood.data()), flood.size(), timeout_us);
    EXPECT_EQ(drain(late), Keys{27} + ext(24) + text(flood.substr(0, taken)));
    EXPECT_EQ(taken, KeyDecoder::queue_capacity - KeyDecoder::owed_keys_limit);
}

bool is_scan_code(int v) { return v >= 0 && v <= 255 && keys::is_scan_code(static_cast<std::uint8_t>(v)); }

// Bytes that make sequences likely, and some that break them.
std::uint8_t random_byte(std::mt19937& rng) {
    static const char alphabet[] =
        "\x1b\x1b\x1b[[[OOO0123456789;;~~ABCDHFPQRSZMabcd$^@<?Iu \r\x7f\x08\x00"
        "]]P_^X\\\\\x07qz";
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
            slow_offset +=
                slow.feed(bytes.data() + slow_offset, std::min(piece, bytes.size() - slow_offset), slow_now_us);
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
