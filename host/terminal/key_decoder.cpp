#include "host/terminal/key_decoder.hpp"

#include "console/cp437.hpp"
#include "console/keys.hpp"

namespace telvo {

namespace {

using namespace keys;



bool is_parameter_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The key of a final letter shared by CSI and SS3 (ESC [ A and ESC O A are both Up); 0 for none.
std::uint8_t scan_code_of_letter(std::uint8_t final_byte) {
    switch (final_byte) {
        case 'A': return scan_up;
        case 'B': return scan_down;
        case 'C': return scan_right;
        case 'D': return scan_left;
        case 'H': return scan_home;
        case 'F': return scan_end;
        case 'P': return scan_f1;
        case 'Q': return scan_f1 + 1;
        case 'R': return scan_f1 + 2;
        case 'S': return scan_f1 + 3;
        // rxvt: Shift-arrows as ESC [ a..d, Ctrl-arrows as ESC O a..d.
        case 'a': return scan_up;
        case 'b': return scan_down;
        case 'c': return scan_right;
        case 'd': return scan_left;
        default: return 0;
    }
}

// The key of ESC [ n ~ (and of rxvt's ESC [ n $ / ^ / @ for Shift, Ctrl, Ctrl-Shift); 0 for none.
std::uint8_t scan_code_of_tilde(int n) {
    switch (n) {
        case 1: case 7: return scan_home;    // 7: rxvt
        case 4: case 8: return scan_end;     // 8: rxvt
        case 2: return scan_insert;
        case 3: return scan_delete;
        case 5: return scan_page_up;
        case 6: return scan_page_down;
        case 11: case 12: case 13: case 14: case 15:   // F1-F5, old xterm and rxvt
            return static_cast<std::uint8_t>(scan_f1 + (n - 11));
        case 17: case 18: case 19: case 20: case 21:   // F6-F10
            return static_cast<std::uint8_t>(scan_f1 + 5 + (n - 17));
        case 23: return scan_f11;
        case 24: return scan_f12;
        default: return 0;
    }
}

// What the keypad sends in application mode after ESC O, as the key it stands for; 0 for none.
std::uint8_t keypad_character(std::uint8_t final_byte) {
    if (final_byte >= 'p' && final_byte <= 'y') return static_cast<std::uint8_t>('0' + (final_byte - 'p'));
    switch (final_byte) {
        case 'M': return 13;   // keypad Enter
        case 'j': return '*';
        case 'k': return '+';
        case 'l': return ',';
        case 'm': return '-';
        case 'n': return '.';
        case 'o': return '/';
        case 'X': return '=';
        default: return 0;
    }
}

}  // namespace

KeyDecoder::KeyDecoder(std::uint64_t escape_timeout_us) : escape_timeout_us_(escape_timeout_us) {}

// Every key comes from a byte of its own (ESC x: two bytes, two keys; an extended key: three
// bytes or more, two keys), except that a sequence begun in an earlier call may give one key more
// than its bytes in this call (ESC, then x), or two with none (ESC [ timed out: 27 and "[").
// So `count` bytes give at most count + 2 keys, counting those still owed by what is left pending;
// keeping that much room means no key is ever lost and advance() always has room.
std::size_t KeyDecoder::space_bytes() const {
    const std::size_t free = free_slots();
    return free >= 2 ? free - 2 : 0;
}

std::size_t KeyDecoder::feed(const std::uint8_t* bytes, std::size_t count, std::uint64_t now_us) {
    const std::size_t taken = count < space_bytes() ? count : space_bytes();
    advance(now_us);
    for (std::size_t i = 0; i < taken; ++i) {
        decode(bytes[i]);
        if (state_ != State::ground) last_byte_us_ = now_us;
    }
    return taken;
}

void KeyDecoder::advance(std::uint64_t now_us) {
    if (state_ == State::ground || now_us < last_byte_us_ + escape_timeout_us_) return;
    if (state_ == State::escape) {
        push(27);
    } else if ((state_ == State::csi || state_ == State::ss3) && sequence_bytes_ == 2) {
        push(27);
        push(state_ == State::csi ? '[' : 'O');
    }
    state_ = State::ground;
}

std::uint64_t KeyDecoder::deadline_us() const {
    if (state_ == State::ground) return 0;
    const std::uint64_t deadline = last_byte_us_ + escape_timeout_us_;
    return deadline == 0 ? 1 : deadline;   // 0 means nothing pending
}

bool KeyDecoder::key_available() const { return queued_ != 0; }

std::size_t KeyDecoder::keys_queued() const { return queued_; }

std::uint8_t KeyDecoder::pop_key() {
    const std::uint8_t key = queue_[head_];
    head_ = (head_ + 1) % queue_capacity;
    --queued_;
    return key;
}

// space_bytes() keeps the queue from filling; the checks only make sure a mistake there could
// never split an extended key or overrun the ring.
void KeyDecoder::push(std::uint8_t key) {
    if (free_slots() == 0) return;
    queue_[(head_ + queued_) % queue_capacity] = key;
    ++queued_;
}

void KeyDecoder::push_extended(std::uint8_t scan_code) {
    if (free_slots() < 2) return;
    push(0);
    push(scan_code);
}

void KeyDecoder::start_sequence(State state) {
    state_ = state;
    sequence_bytes_ = 2;
    parameters_ = {};
    parameter_count_ = 0;
    private_marker_ = false;
    intermediate_ = false;
    malformed_ = false;
}

void KeyDecoder::decode(std::uint8_t byte) {
    switch (state_) {
        case State::ground:
            decode_ground(byte);
            return;
        case State::escape:
            if (byte == '[') {
                start_sequence(State::csi);
            } else if (byte == 'O') {
                start_sequence(State::ss3);
            } else {
                // Not a sequence: the Escape key, then the byte as typed (Alt-x). A second ESC
                // may itself begin one.
                push(27);
                state_ = State::ground;
                decode_ground(byte);
            }
            return;
        case State::csi:
        case State::linux_fkey:
            decode_csi(byte);
            return;
        case State::ss3:
            decode_ss3(byte);
            return;
        case State::mouse:
            // Raw bytes, any value: taken without a look.
            if (--mouse_bytes_left_ == 0) state_ = State::ground;
            return;
    }
}

void KeyDecoder::decode_ground(std::uint8_t byte) {
    if (byte >= 0x80 || utf8_bytes_left_ != 0) {
        decode_utf8(byte);
        return;
    }
    switch (byte) {
        case 0x00: return;
        case escape: state_ = State::escape; sequence_bytes_ = 1; return;
        case 0x7F: case 0x08: push(8); return;
        default: push(byte); return;
    }
}

// Only shortest forms of scalar values are taken: overlong forms, surrogates and values past
// U+10FFFF are malformed. A byte that breaks a character drops it and is then read afresh.
void KeyDecoder::decode_utf8(std::uint8_t byte) {
    if (utf8_bytes_left_ != 0) {
        if (byte >= utf8_low_ && byte <= utf8_high_) {
            utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3Fu);
            utf8_low_ = 0x80;
            utf8_high_ = 0xBF;
            if (--utf8_bytes_left_ == 0) {
                const int character = cp437_from_code_point(utf8_code_point_);
                if (character > 0) push(static_cast<std::uint8_t>(character));
            }
            return;
        }
        utf8_bytes_left_ = 0;
        decode_ground(byte);
        return;
    }
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_bytes_left_ = 1;
        utf8_code_point_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_bytes_left_ = 2;
        utf8_code_point_ = byte & 0x0Fu;
        if (byte == 0xE0) utf8_low_ = 0xA0;
        if (byte == 0xED) utf8_high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_bytes_left_ = 3;
        utf8_code_point_ = byte & 0x07u;
        if (byte == 0xF0) utf8_low_ = 0x90;
        if (byte == 0xF4) utf8_high_ = 0x8F;
    }
    // Anything else (a stray continuation byte, C0, C1, F5-FF) is dropped.
}

void KeyDecoder::collect_parameter(std::uint8_t byte) {
    if (byte >= '<') {   // '<' '=' '>' '?': only first, as a private marker
        if (sequence_bytes_ == 3) private_marker_ = true;
        else malformed_ = true;
        return;
    }
    if (parameter_count_ == 0) parameter_count_ = 1;
    if (byte == ';') {
        if (parameter_count_ == max_parameters) malformed_ = true;
        else ++parameter_count_;
        return;
    }
    if (byte == ':') {   // sub-parameters: no key this decoder knows has them
        malformed_ = true;
        return;
    }
    int& value = parameters_[static_cast<std::size_t>(parameter_count_ - 1)];
    value = value * 10 + (byte - '0');
    if (value > max_parameter_value) {
        malformed_ = true;
        value = max_parameter_value;
    }
}

void KeyDecoder::decode_csi(std::uint8_t byte) {
    ++sequence_bytes_;
    if (state_ == State::linux_fkey) {
        state_ = State::ground;
        if (byte >= 'A' && byte <= 'E') push_extended(static_cast<std::uint8_t>(scan_f1 + (byte - 'A')));
        else if (!is_final_byte(byte)) decode_ground(byte);
        return;
    }
    if (sequence_bytes_ > sequence_limit_bytes) {
        state_ = State::ground;   // never finished: dropped, and this byte with it
        return;
    }
    if (byte == '[' && sequence_bytes_ == 3) {
        state_ = State::linux_fkey;
    } else if (is_parameter_byte(byte)) {
        if (intermediate_) malformed_ = true;   // out of order, but the final byte still ends it
        else collect_parameter(byte);
    } else if (byte == '$' && parameter_count_ > 0 && !private_marker_ && !intermediate_) {
        finish_csi(byte);   // rxvt's Shift form of ESC [ n ~; as an intermediate it would hang
    } else if (is_intermediate_byte(byte)) {
        intermediate_ = true;
    } else if (is_final_byte(byte)) {
        finish_csi(byte);
    } else {
        // A byte no sequence holds (a control, ESC, DEL, UTF-8): the sequence was cut short.
        // Drop it and read the byte as itself.
        state_ = State::ground;
        decode_ground(byte);
    }
}

void KeyDecoder::finish_csi(std::uint8_t final_byte) {
    state_ = State::ground;
    if (private_marker_ || intermediate_ || malformed_) return;
    if (final_byte == 'M' && parameter_count_ == 0) {
        // An old-style mouse report: button, column and row follow as raw bytes.
        state_ = State::mouse;
        mouse_bytes_left_ = 3;
        return;
    }
    std::uint8_t scan_code = 0;
    if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
        if (parameter_count_ >= 1 && parameter_count_ <= 2) scan_code = scan_code_of_tilde(parameters_[0]);
    } else if (parameter_count_ <= 2 && parameters_[0] <= 1) {
        // Letters carry the key in the final byte; a first parameter of 1 and a second, the
        // modifier, may come before it (ESC [ 1 ; 5 A).
        scan_code = final_byte == 'Z' ? scan_shift_tab : scan_code_of_letter(final_byte);
    }
    if (scan_code != 0) push_extended(scan_code);
}

void KeyDecoder::decode_ss3(std::uint8_t byte) {
    ++sequence_bytes_;
    if (sequence_bytes_ > sequence_limit_bytes) {
        state_ = State::ground;
        return;
    }
    if ((byte >= '0' && byte <= '9') || byte == ';') {
        collect_parameter(byte);   // a modifier, as in ESC O 5 P or ESC O 1 ; 5 P
    } else if (is_final_byte(byte)) {
        finish_ss3(byte);
    } else {
        state_ = State::ground;
        decode_ground(byte);
    }
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte) {
    state_ = State::ground;
    if (malformed_) return;
    if (const std::uint8_t scan_code = scan_code_of_letter(final_byte); scan_code != 0) {
        push_extended(scan_code);
    } else if (const std::uint8_t character = keypad_character(final_byte); character != 0) {
        push(character);
    }
}

std::uint64_t escape_timeout_us_from_env(const char* escdelay) {
    constexpr std::uint64_t default_us = 50'000;
    constexpr std::uint64_t longest_ms = 10'000;   // past this it is a mistake, not a preference
    if (escdelay == nullptr || *escdelay == '\0') return default_us;
    std::uint64_t ms = 0;
    for (const char* p = escdelay; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return default_us;
        ms = ms * 10 + static_cast<std::uint64_t>(*p - '0');
        if (ms > longest_ms) return default_us;
    }
    return ms * 1000;
}

}  // namespace telvo
