// The key script of the page's test mode, read the same way by the page and by the native tool
// that renders the script's frames for comparison: keys at virtual times, and the virtual times
// at which the screen is captured.
//
// A script is items separated by commas:
//   @N       the keys that follow come at N ms (or at the script's end, if that is later)
//   +N       the keys that follow come N ms after the script's end
//   =text    the characters of `text`, typed
//   NAME     one key by its KeyboardEvent.key name ("Enter", "ArrowRight", "F1", "x"), with the
//            prefixes Ctrl-, Alt- and Shift- for the modifiers
// and any key item may end in *N for N presses. The times are those of the headless host's
// key_at: a key is there from its time on. Captures are a comma-separated list of times in ms.
//
// A script is bounded: at most max_script_keys keys, times up to max_script_ms, at most
// max_captures captures (each is a whole picture kept by the page); a script past a bound is
// refused whole, with its error, before a key of it is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::web {

inline constexpr std::uint64_t max_script_keys = 100'000;
inline constexpr std::uint64_t max_script_ms = 86'400'000;  // a day
inline constexpr std::size_t max_captures = 64;

struct ScriptedKey {
    std::uint64_t at_us;
    std::uint8_t value;
};

struct KeyScript {
    std::vector<ScriptedKey> keys;  // in time order
    std::string error;  // empty when the script was read whole
};

KeyScript parse_key_script(std::string_view text);
// The capture times, in microseconds; false on a malformed list or one past the bounds.
bool parse_capture_times(std::string_view text, std::vector<std::uint64_t>& times_us);

}  // namespace telvo::web
