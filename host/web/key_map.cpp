#include "host/web/key_map.hpp"

#include "console/cp437.hpp"
#include "console/keys.hpp"
#include "console/utf8.hpp"

namespace telvo::web {

namespace {

struct NamedKey {
    std::string_view name;
    keys::Key key;
};

constexpr NamedKey named_keys[] = {
    {"ArrowUp", keys::Key::up},     {"ArrowDown", keys::Key::down},
    {"ArrowLeft", keys::Key::left}, {"ArrowRight", keys::Key::right},
    {"Home", keys::Key::home},      {"End", keys::Key::end},
    {"PageUp", keys::Key::page_up}, {"PageDown", keys::Key::page_down},
    {"Insert", keys::Key::insert},  {"Delete", keys::Key::del},
    {"F1", keys::Key::f1},          {"F2", keys::Key::f2},
    {"F3", keys::Key::f3},          {"F4", keys::Key::f4},
    {"F5", keys::Key::f5},          {"F6", keys::Key::f6},
    {"F7", keys::Key::f7},          {"F8", keys::Key::f8},
    {"F9", keys::Key::f9},          {"F10", keys::Key::f10},
    {"F11", keys::Key::f11},        {"F12", keys::Key::f12},
};

MappedKey ordinary(std::uint8_t value) { return MappedKey{1, {value, 0}, false}; }
MappedKey extended(std::uint8_t scan) { return scan == 0 ? MappedKey{} : MappedKey{2, {keys::extended, scan}, false}; }

// The one code point `text` holds, or -1 when it holds none, more than one or malformed UTF-8.
long single_code_point(std::string_view text) {
    Utf8Decoder decoder;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Utf8Decoder::Step step = decoder.feed(static_cast<std::uint8_t>(text[i]));
        if (step == Utf8Decoder::Step::more) continue;
        // One whole character, ending the text; anything else is not one character.
        if (step != Utf8Decoder::Step::character || i + 1 != text.size()) return -1;
        return static_cast<long>(decoder.code_point());
    }
    return -1;
}

// The character a US keyboard gives at the places where Ctrl gives 27-31, for a layout that puts
// another character there.
char us_punctuation_at(std::string_view code) {
    if (code == "BracketLeft") return '[';
    if (code == "Backslash") return '\\';
    if (code == "BracketRight") return ']';
    if (code == "Digit6") return '6';
    if (code == "Minus") return '-';
    return 0;
}

}  // namespace

MappedKey map_browser_key(std::string_view key, std::string_view code, KeyModifiers modifiers) {
    const keys::Modifier winning = keys::winning_modifier(modifiers.shift, modifiers.ctrl, modifiers.alt);
    for (const NamedKey& named : named_keys)
        if (named.name == key) return extended(keys::scan_code(named.key, winning));

    // The keys that give control values, and with Alt the PC's extended codes.
    std::uint8_t control = 0;
    if (key == "Enter") control = modifiers.ctrl ? keys::line_feed : keys::enter;
    if (key == "Backspace") control = modifiers.ctrl ? keys::ctrl_backspace : keys::backspace;
    if (key == "Escape") control = keys::escape;
    if (key == "Tab") {
        if (winning == keys::Modifier::ctrl) return extended(keys::scan_ctrl_tab);
        if (winning == keys::Modifier::shift) return extended(keys::scan_shift_tab);
        control = keys::tab;
    }
    if (control != 0) return modifiers.alt ? extended(keys::alt_control_scan_code(control)) : ordinary(control);

    const long point = single_code_point(key);
    const char ascii = point > 0 && point < 0x80 ? static_cast<char>(point) : '\0';
    const bool letter = (ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z');
    // Ctrl+Alt with a letter or a top-row key is Alt with it, as on the PC; with anything else
    // (or with AltGraph reported) it is AltGr, and the character is as typed.
    const bool alt_gr = modifiers.alt_graph || (modifiers.ctrl && modifiers.alt && keys::alt_scan_code(ascii) == 0);
    if (modifiers.ctrl && !modifiers.alt && !alt_gr && !letter) {
        // By the character, or by the key's place where the layout has another (a dead key).
        std::uint8_t value = keys::ctrl_punctuation(ascii);
        if (value == 0) value = keys::ctrl_punctuation(us_punctuation_at(code));
        return value == 0 ? MappedKey{} : ordinary(value);
    }
    if (point <= 0) return MappedKey{};  // a key the program has no use for: Shift, CapsLock, ...
    if (modifiers.alt && !alt_gr) return extended(keys::alt_scan_code(ascii));
    if (modifiers.ctrl && !alt_gr) {
        MappedKey mapped = ordinary(keys::ctrl_letter(ascii));
        mapped.browser_keeps = true;
        return mapped;
    }
    const int character = cp437_from_code_point(static_cast<char32_t>(point));
    if (character <= 0) return MappedKey{};
    return ordinary(static_cast<std::uint8_t>(character));
}

}  // namespace telvo::web
