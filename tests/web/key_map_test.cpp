// The browser's keys through the one key table, and the test mode's key scripts.
#include "host/web/key_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.hpp"
#include "host/web/key_script.hpp"

namespace telvo::web {
namespace {

struct KeyCase {
    const char* key;
    KeyModifiers modifiers;
    std::vector<int> values;  // empty: not a key of the program
    bool browser_keeps = false;
};

constexpr KeyModifiers none{};
constexpr KeyModifiers shift{true, false, false};
constexpr KeyModifiers ctrl{false, true, false};
constexpr KeyModifiers alt{false, false, true};
constexpr KeyModifiers alt_gr{false, true, true};

TEST(WebKeyMap, KeysBecomeTheProgramsValues) {
    const KeyCase cases[] = {
        {"ArrowLeft", none, {0, keys::scan_left}},
        {"ArrowRight", none, {0, keys::scan_right}},
        {"ArrowUp", ctrl, {0, 141}},
        {"ArrowDown", alt, {0, 160}},
        {"ArrowLeft", shift, {0, keys::scan_left}},  // Shift+arrow is the arrow, as on the PC
        {"Home", none, {0, keys::scan_home}},
        {"Delete", none, {0, keys::scan_delete}},
        {"F1", none, {0, keys::scan_f1}},
        {"F1", shift, {0, 84}},
        {"F10", ctrl, {0, 103}},
        {"F12", none, {0, keys::scan_f12}},
        {"F12", alt, {0, 140}},
        {"Enter", none, {keys::enter}},
        {"Enter", ctrl, {keys::line_feed}},
        {"Backspace", none, {keys::backspace}},
        {"Escape", none, {keys::escape}},
        {"Tab", none, {keys::tab}},
        {"Tab", shift, {0, keys::scan_shift_tab}},
        {"a", none, {'a'}},
        {"Z", shift, {'Z'}},
        {" ", none, {' '}},
        {"\xC3\xA9", none, {0x82}},  // e acute is 0x82 in code page 437
        {"\xE2\x96\x88", none, {0xDB}},  // the full block
        {"\xE2\x82\xAC", none, {}},  // the euro sign has no glyph there
        {"@", alt_gr, {'@'}},  // AltGr+Q on a German layout
        {"x", alt, {0, 45}},
        {"1", alt, {0, 120}},
        {";", alt, {}},
        {"w", ctrl, {keys::ctrl_letter('w')}, true},
        {"1", ctrl, {}},
        {"Shift", shift, {}},
        {"CapsLock", none, {}},
        {"Unidentified", none, {}},
        {"ab", none, {}},
        {"", none, {}},
        {"\xC3", none, {}},  // a cut UTF-8 sequence
    };
    for (const KeyCase& c : cases) {
        const MappedKey mapped = map_browser_key(c.key, c.modifiers);
        std::vector<int> values(mapped.values, mapped.values + mapped.count);
        EXPECT_EQ(values, c.values) << "key \"" << c.key << "\"";
        EXPECT_EQ(mapped.browser_keeps, c.browser_keeps) << "key \"" << c.key << "\"";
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
