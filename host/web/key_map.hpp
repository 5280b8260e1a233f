// The browser's keys as the program's key values: a KeyboardEvent's `key` and modifiers become
// what read_key gives (console/keys.hpp), so the page, its test scripts and the native tool that
// renders a script's frames read one table.
#pragma once

#include <cstdint>
#include <string_view>

namespace telvo::web {

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    // KeyboardEvent.getModifierState("AltGraph"): the Ctrl and Alt that come with it (as on
    // Windows) are the AltGr key's, and the character is taken as typed.
    bool alt_graph = false;
};

// One key as the program reads it: nothing (count 0), an ordinary key, or 0 and a scan code.
struct MappedKey {
    std::uint8_t count = 0;
    std::uint8_t values[2] = {0, 0};
    // The browser's own action for the key is kept (it is not prevented): the Ctrl-letter keys,
    // some of which the browser keeps for itself whatever the page does (Ctrl-W, Ctrl-T, Ctrl-N).
    bool browser_keeps = false;
};

// `key` is KeyboardEvent.key: a named key ("ArrowLeft", "F5", "Enter") or the character typed,
// as UTF-8; `code` is KeyboardEvent.code, the key's place ("Backslash"), or empty. Characters
// become code page 437 (none where it has no such glyph). The modifier that counts is the PC's
// (Alt, then Ctrl, then Shift): Alt with Enter, Backspace, Tab, Escape, a letter or the top row
// gives the PC's extended code, Ctrl with a letter 1-26 and with [ \ ] 6 - the values 27-31 (by
// the key's character, or where the layout puts another character there, by its place). Ctrl
// with Alt and a character other than a letter or the top row's is AltGr on many layouts: the
// character is taken as typed.
MappedKey map_browser_key(std::string_view key, std::string_view code, KeyModifiers modifiers);

}  // namespace telvo::web
