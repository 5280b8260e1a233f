#include "host/web/key_map.hpp"

#include "console/cp437.hpp"
#include "console/keys.hpp"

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

// The PC gives the modifier that wins: Alt, then Ctrl, then Shift.
keys::Modifier winning(KeyModifiers m) {
    if (m.alt) return keys::Modifier::alt;
    if (m.ctrl) return keys::Modifier::ctrl;
    if (m.shift) return keys::Modifier::shift;
    return keys::Modifier::none;
}

// The one code point `text` holds, or -1 when it holds none or more than one.
long single_code_point(std::string_view text) {
    if (text.empty()) return -1;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
        length = 1;
        point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return -1;
    }
    if (text.size() != length) return -1;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return -1;
        point = (point << 6) | (next & 0x3Fu);
    }
    return static_cast<long>(point);
}

}  // namespace

MappedKey map_browser_key(std::string_view key, KeyModifiers modifiers) {
    for (const NamedKey& named : named_keys)
        if (named.name == key) return extended(keys::scan_code(named.key, winning(modifiers)));
    if (key == "Enter") return ordinary(modifiers.ctrl && !modifiers.alt ? keys::line_feed : keys::enter);
    if (key == "Backspace") return ordinary(keys::backspace);
    if (key == "Escape") return ordinary(keys::escape);
    if (key == "Tab") return modifiers.shift ? extended(keys::scan_shift_tab) : ordinary(keys::tab);

    const long point = single_code_point(key);
    if (point <= 0) return MappedKey{};  // a key the program has no use for: Shift, CapsLock, ...
    const bool alt_gr = modifiers.ctrl && modifiers.alt;
    if (modifiers.alt && !alt_gr) {
        return point < 0x80 ? extended(keys::alt_scan_code(static_cast<char>(point))) : MappedKey{};
    }
    if (modifiers.ctrl && !alt_gr) {
        const bool letter = (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z');
        if (!letter) return MappedKey{};
        MappedKey mapped = ordinary(keys::ctrl_letter(static_cast<char>(point)));
        mapped.browser_keeps = true;
        return mapped;
    }
    const int character = cp437_from_code_point(static_cast<char32_t>(point));
    if (character <= 0) return MappedKey{};
    return ordinary(static_cast<std::uint8_t>(character));
}

}  // namespace telvo::web
