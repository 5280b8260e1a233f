// The window's keys: SDL's key presses and text to the values the terminal host gives.
#include "host/window/window_keys.hpp"

#include "console/cp437.hpp"
#include "console/utf8.hpp"
#include "host/posix/clock.hpp"

namespace telvo {

namespace {

// The keys with scan codes of their own for each modifier, by SDL key.
keys::Key extended_key_of(SDL_Keycode sym, Uint16 mod) {
    using keys::Key;
    switch (sym) {
    case SDLK_UP: return Key::up;
    case SDLK_DOWN: return Key::down;
    case SDLK_LEFT: return Key::left;
    case SDLK_RIGHT: return Key::right;
    case SDLK_HOME: return Key::home;
    case SDLK_END: return Key::end;
    case SDLK_PAGEUP: return Key::page_up;
    case SDLK_PAGEDOWN: return Key::page_down;
    case SDLK_INSERT: return Key::insert;
    case SDLK_DELETE: return Key::del;
    case SDLK_F1: return Key::f1;
    case SDLK_F2: return Key::f2;
    case SDLK_F3: return Key::f3;
    case SDLK_F4: return Key::f4;
    case SDLK_F5: return Key::f5;
    case SDLK_F6: return Key::f6;
    case SDLK_F7: return Key::f7;
    case SDLK_F8: return Key::f8;
    case SDLK_F9: return Key::f9;
    case SDLK_F10: return Key::f10;
    case SDLK_F11: return Key::f11;
    case SDLK_F12: return Key::f12;
    default: break;
    }
    // The keypad without Num Lock is the cursor block; with it, its digits come as text.
    if ((mod & KMOD_NUM) == 0) {
        switch (sym) {
        case SDLK_KP_8: return Key::up;
        case SDLK_KP_2: return Key::down;
        case SDLK_KP_4: return Key::left;
        case SDLK_KP_6: return Key::right;
        case SDLK_KP_7: return Key::home;
        case SDLK_KP_1: return Key::end;
        case SDLK_KP_9: return Key::page_up;
        case SDLK_KP_3: return Key::page_down;
        case SDLK_KP_0: return Key::insert;
        case SDLK_KP_PERIOD: return Key::del;
        default: break;
        }
    }
    return Key::none;
}

// The one modifier that counts for an SDL key's modifier state (console/keys.hpp has the rule).
keys::Modifier modifier_of(Uint16 mod) {
    return keys::winning_modifier((mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0);
}

}  // namespace

void KeyQueue::push_key(std::uint8_t value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    limits_.key_arrived(monotonic_clock_us());
    if (count_ == capacity) return;  // the PC's buffer beeped; here the key is lost
    ring_[(head_ + count_) % capacity] = value;
    ++count_;
}

void KeyQueue::push_extended(std::uint8_t scan_code) {
    const std::lock_guard<std::mutex> lock(mutex_);
    limits_.key_arrived(monotonic_clock_us());
    if (count_ + 2 > capacity) return;
    ring_[(head_ + count_) % capacity] = keys::extended;
    ring_[(head_ + count_ + 1) % capacity] = scan_code;
    count_ += 2;
}

bool KeyQueue::pop(std::uint8_t& value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return false;
    value = ring_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    return true;
}

bool KeyQueue::available() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0;
}

void KeyQueue::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
}

void KeyQueue::set_idle_limit_us(std::uint64_t limit_us) {
    const std::lock_guard<std::mutex> lock(mutex_);
    limits_.set_idle_limit_us(limit_us, monotonic_clock_us());
}

std::uint64_t KeyQueue::idle_bound(std::uint64_t until_us, bool& passed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    passed = limits_.passed(monotonic_clock_us());
    return limits_.bound(until_us);
}

KeyTranslator::HostKey KeyTranslator::key_down(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    end_of_events();  // no text came between the two presses
    // The text input that follows a press with Ctrl or the left Alt is the combination's, handled
    // here as a key; the right Alt is AltGr on many layouts, and its text stands. By the press's
    // own modifiers: SDL's modifier state may already be that of keys pressed after it.
    text_is_a_combination_ = (mod & KMOD_LALT) != 0 || ((mod & KMOD_CTRL) != 0 && (mod & KMOD_RALT) == 0);
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && alt) return HostKey::fullscreen;
    if (sym == SDLK_F5 && ctrl) return HostKey::picture;
    if (sym == SDLK_c && ctrl && !alt) return HostKey::cancel;

    const keys::Key extended = extended_key_of(sym, mod);
    if (extended != keys::Key::none) {
        queue_.push_extended(keys::scan_code(extended, modifier_of(mod)));
        return HostKey::none;
    }
    // The keys that give a control value: with Alt, the PC's extended code for it instead.
    int value = -1;
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: value = ctrl ? keys::line_feed : keys::enter; break;
    case SDLK_BACKSPACE: value = ctrl ? keys::ctrl_backspace : keys::backspace; break;
    case SDLK_ESCAPE: value = keys::escape; break;
    case SDLK_TAB:
        // Tab is the one whose Ctrl and Shift forms are extended keys too.
        switch (modifier_of(mod)) {
        case keys::Modifier::alt: queue_.push_extended(keys::scan_alt_tab); return HostKey::none;
        case keys::Modifier::ctrl: queue_.push_extended(keys::scan_ctrl_tab); return HostKey::none;
        case keys::Modifier::shift: queue_.push_extended(keys::scan_shift_tab); return HostKey::none;
        case keys::Modifier::none: queue_.push_key(keys::tab); return HostKey::none;
        }
        return HostKey::none;
    default:
        // Ctrl with a letter or one of the punctuation keys that give 27-31, by the key's own
        // character (Shift does not change it: Ctrl+^ is Ctrl+6).
        if (ctrl && sym >= 'a' && sym <= 'z')
            value = keys::ctrl_letter(static_cast<char>(sym));
        else if (ctrl && sym >= 0 && sym < 128 && keys::ctrl_punctuation(static_cast<char>(sym)) != 0)
            value = keys::ctrl_punctuation(static_cast<char>(sym));
        break;
    }
    if (value >= 0) {
        if (!alt) {
            queue_.push_key(static_cast<std::uint8_t>(value));
            return HostKey::none;
        }
        // Alt wins over Ctrl: Ctrl+Alt+A is Alt+A; where the PC has no code the key is dropped.
        const std::uint8_t code = keys::alt_control_scan_code(static_cast<std::uint8_t>(value));
        if (code != 0) queue_.push_extended(code);
        return HostKey::none;
    }
    // Alt with a printable key: the text input that may follow is dropped (text_input).
    if (alt && sym >= 0 && sym < 128) {
        const std::uint8_t code = keys::alt_scan_code(static_cast<char>(sym));
        if ((mod & KMOD_LALT) == 0 && !ctrl)
            right_alt_code_ = code;
        else if (code != 0)
            queue_.push_extended(code);
    }
    return HostKey::none;
}

void KeyTranslator::text_input(const char* utf8) {
    right_alt_code_ = 0;  // the right Alt was AltGr: its text stands
    if (text_is_a_combination_) return;
    for_each_code_point(utf8, [this](char32_t code_point) {
        const int character = cp437_from_code_point(code_point);
        if (character > 0) queue_.push_key(static_cast<std::uint8_t>(character));
    });
}

void KeyTranslator::end_of_events() {
    if (right_alt_code_ != 0) queue_.push_extended(right_alt_code_);
    right_alt_code_ = 0;
}

}  // namespace telvo
