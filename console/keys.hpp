// The key values read_key gives, and the PC scan codes of the extended keys: the one table that
// the program, every host, the tests and the fuzzers read.
//
// An ordinary key is its code page 437 value (1-255); an extended key arrives as 0 and then its
// scan code. The scan codes are those of the PC keyboard's BIOS, modified keys included, so that
// a host reports Ctrl+Left or Alt+X exactly as the PC did and the program ignores what it does
// not use, as it did there.
#pragma once

#include <cstdint>

namespace telvo::keys {

// --- ordinary key values -------------------------------------------------------------------
inline constexpr std::uint8_t extended = 0;  // an extended key: its scan code follows
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t line_feed = 10;  // Ctrl-Enter on the PC; read as Enter
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t escape = 27;
inline constexpr std::uint8_t ctrl_backspace = 127;  // Ctrl+Backspace on the PC: DEL
// Ctrl+A..Ctrl+Z give 1-26.
constexpr std::uint8_t ctrl_letter(char letter) { return static_cast<std::uint8_t>((letter | 0x20) - 'a' + 1); }

// Ctrl with the punctuation keys that give control values on the PC: Ctrl+[ 27 (Escape),
// Ctrl+backslash 28, Ctrl+] 29, Ctrl+6 (or ^) 30, Ctrl+- (or _) 31; 0 for any other character.
constexpr std::uint8_t ctrl_punctuation(char character) {
    switch (character) {
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '6':
    case '^': return 30;
    case '-':
    case '_': return 31;
    default: return 0;
    }
}

// --- scan codes of the unmodified extended keys ---------------------------------------------
inline constexpr std::uint8_t scan_shift_tab = 15;
inline constexpr std::uint8_t scan_f1 = 59;  // F1-F10: 59-68
inline constexpr std::uint8_t scan_f10 = 68;
inline constexpr std::uint8_t scan_home = 71;
inline constexpr std::uint8_t scan_up = 72;
inline constexpr std::uint8_t scan_page_up = 73;
inline constexpr std::uint8_t scan_left = 75;
inline constexpr std::uint8_t scan_right = 77;
inline constexpr std::uint8_t scan_end = 79;
inline constexpr std::uint8_t scan_down = 80;
inline constexpr std::uint8_t scan_page_down = 81;
inline constexpr std::uint8_t scan_insert = 82;
inline constexpr std::uint8_t scan_delete = 83;
inline constexpr std::uint8_t scan_f11 = 133;
inline constexpr std::uint8_t scan_f12 = 134;
// The PC's extended codes for modified Escape, Backspace, Enter and Tab. A form, the save
// prompt and the carousel ignore them, as they ignore every extended key they do not use.
inline constexpr std::uint8_t scan_alt_escape = 1;
inline constexpr std::uint8_t scan_alt_backspace = 14;
inline constexpr std::uint8_t scan_alt_enter = 28;
inline constexpr std::uint8_t scan_ctrl_tab = 148;
inline constexpr std::uint8_t scan_alt_tab = 165;

// The keys that have scan codes of their own for each modifier.
enum class Key : std::uint8_t {
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    none,
};
enum class Modifier : std::uint8_t { none, shift, ctrl, alt };

namespace detail {
// Indexed by Key, then by Modifier (none, shift, ctrl, alt); 0 where the PC gives no code of its
// own, and then the unmodified key's code stands (Shift+arrow is the arrow, as on the PC).
inline constexpr std::uint8_t modified_table[22][4] = {
    {72, 0, 141, 152},  // Up
    {80, 0, 145, 160},  // Down
    {75, 0, 115, 155},  // Left
    {77, 0, 116, 157},  // Right
    {71, 0, 119, 151},  // Home
    {79, 0, 117, 159},  // End
    {73, 0, 132, 153},  // PgUp
    {81, 0, 118, 161},  // PgDn
    {82, 0, 146, 162},  // Ins
    {83, 0, 147, 163},  // Del
    {59, 84, 94, 104},  // F1
    {60, 85, 95, 105},  // F2
    {61, 86, 96, 106},  // F3
    {62, 87, 97, 107},  // F4
    {63, 88, 98, 108},  // F5
    {64, 89, 99, 109},  // F6
    {65, 90, 100, 110},  // F7
    {66, 91, 101, 111},  // F8
    {67, 92, 102, 112},  // F9
    {68, 93, 103, 113},  // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
};
// Alt+letter: the scan code of the letter's key, by the PC keyboard's rows.
inline constexpr std::uint8_t alt_letter_table[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};
}  // namespace detail

// The one modifier that counts when several are held: Alt, then Ctrl, then Shift, as on the PC.
constexpr Modifier winning_modifier(bool shift, bool ctrl, bool alt) {
    if (alt) return Modifier::alt;
    if (ctrl) return Modifier::ctrl;
    if (shift) return Modifier::shift;
    return Modifier::none;
}

// The scan code of `key` with `modifier` held (winning_modifier of those held).
constexpr std::uint8_t scan_code(Key key, Modifier modifier = Modifier::none) {
    if (key == Key::none) return 0;
    const auto& row = detail::modified_table[static_cast<int>(key)];
    const std::uint8_t code = row[static_cast<int>(modifier)];
    return code != 0 ? code : row[0];
}

// Alt with a printable key: the letters and the top row's 1-9, 0, "-" and "="; 0 for any other
// character (which the PC gave no extended code for, and the hosts then drop).
constexpr std::uint8_t alt_scan_code(char character) {
    if (character >= 'a' && character <= 'z') return detail::alt_letter_table[character - 'a'];
    if (character >= 'A' && character <= 'Z') return detail::alt_letter_table[character - 'A'];
    if (character >= '1' && character <= '9') return static_cast<std::uint8_t>(120 + (character - '1'));
    if (character == '0') return 129;
    if (character == '-') return 130;
    if (character == '=') return 131;
    return 0;
}

// Alt with a key that gives a control value (Escape, Backspace, Tab, Enter, Ctrl+letter): the
// PC's extended code, Alt winning over Ctrl; 0 where the PC has none (Alt+Ctrl+backslash and the
// like), and the host then drops the key. `value` is the key's value without Alt: 8 or 127 for
// Backspace, 9 Tab, 10 or 13 Enter, 27 Escape, 1-26 Ctrl+letter.
constexpr std::uint8_t alt_control_scan_code(std::uint8_t value) {
    switch (value) {
    case backspace:
    case ctrl_backspace: return scan_alt_backspace;
    case tab: return scan_alt_tab;
    case line_feed:
    case enter: return scan_alt_enter;
    case escape: return scan_alt_escape;
    default: break;
    }
    if (value >= 1 && value <= 26) return detail::alt_letter_table[value - 1];
    return 0;
}

// Every scan code above: what a host may give after a 0.
constexpr bool is_scan_code(std::uint8_t code) {
    switch (code) {
    case scan_shift_tab:
    case scan_alt_escape:
    case scan_alt_backspace:
    case scan_alt_enter:
    case scan_ctrl_tab:
    case scan_alt_tab: return true;
    default: break;
    }
    for (const auto& row : detail::modified_table)
        for (const std::uint8_t c : row)
            if (c == code && c != 0) return true;
    for (const std::uint8_t c : detail::alt_letter_table)
        if (c == code) return true;
    return code >= 120 && code <= 131;
}

}  // namespace telvo::keys
