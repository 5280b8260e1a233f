// The browser's keys through the one key table, and the test mode's key scripts.
#include "host/web/key_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/keys.hpp"
#include "host/web/key_script.hpp"
#include "support/pc_keys.hpp"

namespace telvo::web {
namespace {

struct KeyCase {
    const char* key;
    KeyModifiers modifiers;
    const char* code;
    std::vector<int> values;  // empty: not a key of the program
    bool browser_keeps = false;
};

constexpr KeyModifiers none{};
constexpr KeyModifiers shift{true, false, false};
constexpr KeyModifiers ctrl{false, true, false};
constexpr KeyModifiers alt{false, false, true};
constexpr KeyModifiers alt_gr{false, true, true};
constexpr KeyModifiers ctrl_shift{true, true, false};
constexpr KeyModifiers alt_graph{false, false, false, true};  // AltGr where the browser says so

TEST(WebKeyMap, KeysBecomeTheProgramsValues) {
    const KeyCase cases[] = {
        {"ArrowLeft", none, "", {0, keys::scan_left}},
        {"ArrowRight", none, "", {0, keys::scan_right}},
        {"ArrowUp", ctrl, "", {0, 141}},
        {"ArrowDown", alt, "", {0, 160}},
        {"ArrowLeft", shift, "", {0, keys::scan_left}},  // Shift+arrow is the arrow, as on the PC
        {"Home", none, "", {0, keys::scan_home}},
        {"Delete", none, "", {0, keys::scan_delete}},
        {"F1", none, "", {0, keys::scan_f1}},
        {"F1", shift, "", {0, 84}},
        {"F10", ctrl, "", {0, 103}},
        {"F12", none, "", {0, keys::scan_f12}},
        {"F12", alt, "", {0, 140}},
        {"Enter", none, "", {keys::enter}},
        {"Enter", ctrl, "", {keys::line_feed}},
        {"Backspace", none, "", {keys::backspace}},
        {"Escape", none, "", {keys::escape}},
        {"Tab", none, "", {keys::tab}},
        {"Tab", shift, "", {0, keys::scan_shift_tab}},
        {"a", none, "", {'a'}},
        {"Z", shift, "", {'Z'}},
        {" ", none, "", {' '}},
        {"\xC3\xA9", none, "", {0x82}},  // e acute is 0x82 in code page 437
        {"\xE2\x96\x88", none, "", {0xDB}},  // the full block
        {"\xE2\x82\xAC", none, "", {}},  // the euro sign has no glyph there
        {"@", alt_gr, "", {'@'}},  // AltGr+Q on a German layout
        {"x", alt, "", {0, 45}},
        {"1", alt, "", {0, 120}},
        {";", alt, "", {}},
        {"w", ctrl, "", {keys::ctrl_letter('w')}, true},
        {"1", ctrl, "", {}},
        {"Shift", shift, "", {}},
        {"CapsLock", none, "", {}},
        {"Unidentified", none, "", {}},
        {"ab", none, "", {}},
        {"", none, "", {}},
        {"\xC3", none, "", {}},  // a cut UTF-8 sequence
        // Only the shortest form of a character is one: an overlong "A", an overlong slash, a
        // surrogate, a value past U+10FFFF, a stray continuation byte.
        {"\xC1\x81", none, "", {}},
        {"\xE0\x80\xAF", none, "", {}},
        {"\xED\xA0\x80", none, "", {}},
        {"\xF4\x90\x80\x80", none, "", {}},
        {"\x81", none, "", {}},
        // Ctrl with punctuation where a layout puts another character, or a dead key, at the
        // places of [ \ ] 6 -: by the place; at any other place nothing.
        {"#", ctrl, "Backslash", {28}},
        {"Dead", ctrl, "BracketRight", {29}},
        {"Dead", ctrl_shift, "BracketLeft", {27}},
        {"&", ctrl_shift, "Digit6", {30}},
        {"-", ctrl, "Digit6", {31}},  // the character counts first: "-" on the 6 key (French)
        {"Dead", ctrl, "Equal", {}},
        {"Dead", none, "BracketRight", {}},
        // AltGr: reported as such, or as Ctrl+Alt with a character Alt gives no code for.
        {"{", alt_gr, "Digit7", {'{'}},
        {"\\", alt_gr, "Backslash", {'\\'}},
        {"q", KeyModifiers{false, true, true, true}, "KeyQ", {'q'}},
        {"@", alt_graph, "KeyQ", {'@'}},
    };
    for (const KeyCase& c : cases) {
        const MappedKey mapped = map_browser_key(c.key, c.code, c.modifiers);
        std::vector<int> values(mapped.values, mapped.values + mapped.count);
        EXPECT_EQ(values, c.values) << "key \"" << c.key << "\"";
        EXPECT_EQ(mapped.browser_keeps, c.browser_keeps) << "key \"" << c.key << "\"";
    }
}

// KeyboardEvent.key on a US keyboard for the key at `code`, with Shift or without.
std::string us_key(const std::string& code, bool shifted) {
    if (code.size() == 4 && code.compare(0, 3, "Key") == 0)
        return std::string(1, static_cast<char>(shifted ? code[3] : code[3] - 'A' + 'a'));
    if (code.size() == 6 && code.compare(0, 5, "Digit") == 0)
        return shifted ? std::string(1, ")!@#$%^&*("[code[5] - '0']) : code.substr(5);
    static const std::map<std::string, std::pair<const char*, const char*>> punctuation = {
        {"Minus", {"-", "_"}},        {"Equal", {"=", "+"}},      {"BracketLeft", {"[", "{"}},
        {"BracketRight", {"]", "}"}}, {"Backslash", {"\\", "|"}}, {"Semicolon", {";", ":"}},
        {"Quote", {"'", "\""}},       {"Backquote", {"`", "~"}},  {"Comma", {",", "<"}},
        {"Period", {".", ">"}},       {"Slash", {"/", "?"}},      {"Space", {" ", " "}},
    };
    const auto found = punctuation.find(code);
    if (found != punctuation.end()) return shifted ? found->second.second : found->second.first;
    return code;  // a named key: Enter, Tab, F1, ArrowLeft, Delete
}

// Every case of the PC's key table, as a US keyboard's browser reports it.
TEST(WebKeyMap, ThePcKeyTable) {
    std::string error;
    const std::vector<test::PcKeyCase> cases = test::pc_key_cases(error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(cases.empty());
    for (const test::PcKeyCase& c : cases) {
        const MappedKey mapped = map_browser_key(us_key(c.key, c.shift), c.key, KeyModifiers{c.shift, c.ctrl, c.alt});
        const std::vector<std::uint8_t> values(mapped.values, mapped.values + mapped.count);
        EXPECT_EQ(values, c.values) << c.name;
    }
}

// The 22 keys with codes of their own for each modifier: the PC keyboard BIOS's codes, by hand.
TEST(WebKeyMap, NamedKeysWithEachModifier) {
    struct Row {
        const char* key;
        int none, shift, ctrl, alt;
    };
    const Row rows[] = {
        {"ArrowUp", 72, 72, 141, 152},    {"ArrowDown", 80, 80, 145, 160}, {"ArrowLeft", 75, 75, 115, 155},
        {"ArrowRight", 77, 77, 116, 157}, {"Home", 71, 71, 119, 151},      {"End", 79, 79, 117, 159},
        {"PageUp", 73, 73, 132, 153},     {"PageDown", 81, 81, 118, 161},  {"Insert", 82, 82, 146, 162},
        {"Delete", 83, 83, 147, 163},     {"F1", 59, 84, 94, 104},         {"F2", 60, 85, 95, 105},
        {"F3", 61, 86, 96, 106},          {"F4", 62, 87, 97, 107},         {"F5", 63, 88, 98, 108},
        {"F6", 64, 89, 99, 109},          {"F7", 65, 90, 100, 110},        {"F8", 66, 91, 101, 111},
        {"F9", 67, 92, 102, 112},         {"F10", 68, 93, 103, 113},       {"F11", 133, 135, 137, 139},
        {"F12", 134, 136, 138, 140},
    };
    for (const Row& row : rows) {
        // Held together, Alt counts, then Ctrl, then Shift.
        const std::pair<KeyModifiers, int> presses[] = {
            {none, row.none},       {shift, row.shift},
            {ctrl, row.ctrl},       {alt, row.alt},
            {ctrl_shift, row.ctrl}, {KeyModifiers{true, false, true}, row.alt},
            {alt_gr, row.alt},      {KeyModifiers{true, true, true}, row.alt},
        };
        for (const auto& [modifiers, scan] : presses) {
            const MappedKey mapped = map_browser_key(row.key, row.key, modifiers);
            const std::vector<int> values(mapped.values, mapped.values + mapped.count);
            EXPECT_EQ(values, (std::vector<int>{0, scan}))
                << row.key << " shift " << modifiers.shift << " ctrl " << modifiers.ctrl << " alt " << modifiers.alt;
        }
    }
}

TEST(WebKeyScript, ItemsGiveKeysAtTheirTimes) {
    const KeyScript script = parse_key_script("@5000,=Ab,+500,ArrowRight,Enter*3,@100,Ctrl-Enter,Shift-Tab");
    ASSERT_EQ(script.error, "");
    const std::vector<std::pair<std::uint64_t, int>> expected = {
        {5'000'000, 'A'}, {5'000'000, 'b'},
        {5'500'000, 0},   {5'500'000, keys::scan_right},
        {5'500'000, 13},  {5'500'000, 13},
        {5'500'000, 13},  {5'500'000, 10},
        {5'500'000, 0},   {5'500'000, keys::scan_shift_tab},
    };
    std::vector<std::pair<std::uint64_t, int>> got;
    for (const ScriptedKey& k : script.keys) got.emplace_back(k.at_us, k.value);
    EXPECT_EQ(got, expected);  // "@100" is before the script's end, so the keys stay at its end
}

TEST(WebKeyScript, MalformedItemsAreReported) {
    for (const char* text : {"@x", "+", "Shift", "Enter*y", "NoSuchKey"})
        EXPECT_NE(parse_key_script(text).error, "") << text;
    std::vector<std::uint64_t> times;
    EXPECT_TRUE(parse_capture_times("300,100", times));
    EXPECT_EQ(times, (std::vector<std::uint64_t>{100'000, 300'000}));
    times.clear();
    EXPECT_FALSE(parse_capture_times("100,,x", times));
}

// A script past a bound is refused with its error and stores nothing: a link's huge repeat once
// made the page run out of memory.
TEST(WebKeyScript, BoundsRefuseTheWholeScript) {
    const std::string at_bound = "Enter*" + std::to_string(max_script_keys);
    EXPECT_EQ(parse_key_script(at_bound).keys.size(), max_script_keys);
    for (const std::string& text :
         {std::string("Enter*99999999999"), at_bound + ",x", "ArrowRight*" + std::to_string(max_script_keys / 2 + 1),
          "=" + std::string(1000, 'a') + "*101", std::string("@86400001,x"), std::string("@86400000,x,+1,x"),
          std::string("@99999999999999999999,x")}) {
        const KeyScript script = parse_key_script(text);
        EXPECT_NE(script.error, "") << text.substr(0, 40);
        EXPECT_LE(script.keys.size(), max_script_keys) << text.substr(0, 40);
    }
    std::vector<std::uint64_t> times;
    EXPECT_FALSE(parse_capture_times("86400001", times));
    std::string many;
    for (std::size_t i = 0; i <= max_captures; ++i) many += (i == 0 ? "" : ",") + std::to_string(i);
    times.clear();
    EXPECT_FALSE(parse_capture_times(many, times));
    EXPECT_LE(times.size(), max_captures);
}

}  // namespace
}  // namespace telvo::web
