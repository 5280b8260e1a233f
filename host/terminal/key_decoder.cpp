#include "host/terminal/key_decoder.hpp"

#include "console/cp437.hpp"
#include "console/keys.hpp"

namespace telvo {

namespace {

using namespace keys;

bool is_parameter_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_string_opener(std::uint8_t b) { return b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X'; }

constexpr std::uint8_t bel = 0x07;

// Modifiers as bits, in the order of xterm's modifier parameter (which is 1 + these).
constexpr unsigned mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_meta = 8;

unsigned modifier_bits(int parameter) {
    if (parameter < 2 || parameter > 16) return 0;
    const unsigned bits = static_cast<unsigned>(parameter - 1);
    return (bits & (mod_shift | mod_alt | mod_ctrl)) | ((bits & mod_meta) != 0 ? mod_alt : 0u);
}

// The one modifier the PC reports when several are held.
Modifier winning_modifier(unsigned bits) {
    return keys::winning_modifier((bits & mod_shift) != 0, (bits & mod_ctrl) != 0, (bits & mod_alt) != 0);
}

// The key of a final letter shared by CSI and SS3 (ESC [ A and ESC O A are both Up).
Key key_of_letter(std::uint8_t final_byte) {
    switch (final_byte) {
    case 'A':
    case 'a': return Key::up;  // a-d: rxvt's Shift- (CSI) and Ctrl-arrows (SS3)
    case 'B':
    case 'b': return Key::down;
    case 'C':
    case 'c': return Key::right;
    case 'D':
    case 'd': return Key::left;
    case 'H': return Key::home;
    case 'F': return Key::end;
    case 'P': return Key::f1;
    case 'Q': return Key::f2;
    case 'R': return Key::f3;
    case 'S': return Key::f4;
    default: return Key::none;
    }
}

bool is_rxvt_arrow(std::uint8_t final_byte) { return final_byte >= 'a' && final_byte <= 'd'; }

Key function_key(int index) { return static_cast<Key>(static_cast<int>(Key::f1) + index); }

// The key of ESC [ n ~ (and of rxvt's ESC [ n $ / ^ / @).
Key key_of_tilde(int n) {
    switch (n) {
    case 1:
    case 7: return Key::home;  // 7: rxvt
    case 4:
    case 8: return Key::end;  // 8: rxvt
    case 2: return Key::insert;
    case 3: return Key::del;
    case 5: return Key::page_up;
    case 6: return Key::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:  // F1-F5, old xterm and rxvt
        return function_key(n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:  // F6-F10
        return function_key(5 + (n - 17));
    case 23: return Key::f11;
    case 24: return Key::f12;
    default: return Key::none;
    }
}

// What the keypad sends in application mode after ESC O, as the key it stands for; 0 for none.
std::uint8_t keypad_character(std::uint8_t final_byte) {
    if (final_byte >= 'p' && final_byte <= 'y') return static_cast<std::uint8_t>('0' + (final_byte - 'p'));
    switch (final_byte) {
    case 'M': return 13;  // keypad Enter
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

// Every byte gives at most one key, except that what a pending sequence still owes may come
// with it: ESC x gives two keys at the x, ESC ESC x three, and a pending ESC, ESC ESC, ESC O or
// ESC ESC O that times out gives its keys with no byte at all. Each byte adds at most one to
// what is queued and owed together, and nothing pending owes more than `owed_keys_limit`; so
// keeping that much room beyond the bytes taken means no key is ever lost and advance() always
// has room.
std::size_t KeyDecoder::space_bytes() const {
    const std::size_t free = free_slots();
    return free >= owed_keys_limit ? free - owed_keys_limit : 0;
}

std::size_t KeyDecoder::feed(const std::uint8_t* bytes, std::size_t count, std::uint64_t now_us) {
    const std::size_t taken = count < space_bytes() ? count : space_bytes();
    advance(now_us);
    for (std::size_t i = 0; i < taken; ++i) {
        if (reply_until_us_ != 0 && !continues_reply(bytes[i])) {
            // Not the reply's rest: the sequence is what it would have been without the wait,
            // though a string begun is a reply's, never typed.
            reply_until_us_ = 0;
            if (now_us >= last_byte_us_ + pending_timeout_us()) state_ = State::ground;  // dropped
            if (state_ == State::string || state_ == State::string_escape) malformed_ = true;
        }
        decode(bytes[i]);
        if (state_ == State::ground) reply_until_us_ = 0;  // the reply is over
        if (state_ != State::ground) last_byte_us_ = now_us;
    }
    return taken;
}

void KeyDecoder::continue_reply(std::uint64_t until_us) {
    const bool reply_csi =
        state_ == State::csi && !alt_prefix_ && !c1_ && (sequence_bytes_ == 2 || private_marker_);
    const bool reply_osc =
        (state_ == State::string_start || state_ == State::string || state_ == State::string_escape) &&
        string_opener_ == ']' && !c1_;
    if (reply_csi || reply_osc) reply_until_us_ = until_us;
}

bool KeyDecoder::continues_reply(std::uint8_t byte) const {
    if (sequence_bytes_ > sequence_limit_bytes) return false;
    switch (state_) {
    case State::csi:
        if (sequence_bytes_ == 2) return byte == '?';
        return (is_parameter_byte(byte) && byte < '<') || byte == '$' || byte == 'y' || byte == 'c';
    case State::string_start: return byte >= '0' && byte <= '9';
    case State::string:
        // 4 ; n ; rgb:rrrr/gggg/bbbb, then BEL or ST.
        return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F') ||
               byte == ';' || byte == ':' || byte == '/' || byte == 'r' || byte == 'g' || byte == bel || byte == escape;
    case State::string_escape: return byte == '\\';
    default: return false;
    }
}

void KeyDecoder::stop_listening(std::uint64_t late_until_us) {
    listener_ = nullptr;
    continue_reply(late_until_us);
}

void KeyDecoder::advance(std::uint64_t now_us) {
    if (listener_ != nullptr) return;  // the start-up's replies are still coming: nothing times out
    if (reply_until_us_ != 0) {
        // A reply's rest not come in time: dropped, its ESC included, with no key.
        if (now_us < reply_until_us_) return;
        reply_until_us_ = 0;
        state_ = State::ground;
        return;
    }
    // A string read as typed may leave a sequence of its own pending (a C1 control in its body),
    // its time already run out with the string's.
    while (deadline_us() != 0 && now_us >= last_byte_us_ + pending_timeout_us()) time_out();
}

// What the pending sequence gives once no byte has come for its timeout.
void KeyDecoder::time_out() {
    const State state = state_;
    state_ = State::ground;
    switch (state) {
    case State::escape:
        push(escape);
        if (alt_prefix_) push(escape);
        break;
    case State::csi:  // ESC [ alone is Alt-[, which the PC has no code for
        if (sequence_bytes_ == 2 && alt_prefix_) push(escape);
        break;
    case State::ss3:
        if (sequence_bytes_ == 2 && !c1_) {
            if (alt_prefix_) push(escape);
            push_alt('O');
        }
        break;
    case State::string_start:
        if (!c1_) push_alt(string_opener_);
        break;
    case State::string:  // stalled longer than a reply can: it was typed
        string_typed();
        break;
    default: break;  // an unfinished sequence, and an ESC in a string not followed by "\": dropped
    }
}

// The pending string was typed after all: Alt with its opener (ESC ] is Alt-]), then its body as
// the keys it is. A string opened by a C1 control, or too long to have been kept, is dropped whole.
void KeyDecoder::string_typed() {
    state_ = State::ground;
    if (c1_ || malformed_) return;
    std::array<std::uint8_t, sequence_limit_bytes> body;
    const std::size_t length = string_body_length_;
    for (std::size_t i = 0; i < length; ++i) body[i] = string_body_[i];
    push_alt(string_opener_);
    for (std::size_t i = 0; i < length; ++i) decode(body[i]);
}

std::uint64_t KeyDecoder::pending_timeout_us() const {
    if (state_ == State::string) return escape_timeout_us_ > reply_window_us ? escape_timeout_us_ : reply_window_us;
    return escape_timeout_us_;
}

std::uint64_t KeyDecoder::deadline_us() const {
    if (reply_until_us_ != 0) return reply_until_us_;
    if (state_ == State::ground) return 0;
    const std::uint64_t deadline = last_byte_us_ + pending_timeout_us();
    return deadline == 0 ? 1 : deadline;  // 0 means nothing pending
}

bool KeyDecoder::key_available() const { return queued_ != 0; }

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

// Alt with a printable character: its PC code, or nothing where the PC has none.
void KeyDecoder::push_alt(std::uint8_t character) {
    if (const std::uint8_t code = alt_scan_code(static_cast<char>(character)); code != 0) push_extended(code);
}

unsigned KeyDecoder::prefix_modifiers() const { return alt_prefix_ ? mod_alt : 0u; }

void KeyDecoder::start_sequence(State state) {
    state_ = state;
    sequence_bytes_ = 2;
    csi_body_length_ = 0;
    parameters_ = {};
    parameter_count_ = 0;
    private_marker_ = false;
    intermediate_ = false;
    malformed_ = false;
}

// Counts one more byte of the pending sequence or string, up to one past the limit.
void KeyDecoder::count_sequence_byte() {
    if (sequence_bytes_ <= sequence_limit_bytes) ++sequence_bytes_;
    if (sequence_bytes_ > sequence_limit_bytes) malformed_ = true;
}

void KeyDecoder::decode(std::uint8_t byte) {
    switch (state_) {
    case State::ground: decode_ground(byte); return;
    case State::escape: decode_escape(byte); return;
    case State::csi:
    case State::linux_fkey: decode_csi(byte); return;
    case State::ss3: decode_ss3(byte); return;
    case State::mouse:
        // Raw bytes, any value: taken without a look.
        if (--mouse_bytes_left_ == 0) state_ = State::ground;
        return;
    case State::string_start:
    case State::string: decode_string(byte); return;
    case State::string_escape:
        if (byte == '\\') {
            string_ended();  // ST: the string is over
            return;
        }
        // Any other byte after the ESC shows the string was no reply, but typed (Alt+] twice,
        // say): it is read as typed, and then the ESC and the byte as they are anywhere.
        string_typed();
        decode(escape);
        decode(byte);
        return;
    }
}

void KeyDecoder::decode_escape(std::uint8_t byte) {
    if (byte == '[') {
        start_sequence(State::csi);
        return;
    }
    if (byte == 'O') {
        start_sequence(State::ss3);
        return;
    }
    if (byte == escape) {
        // ESC ESC: rxvt's Alt before a sequence, or Escape and then whatever the second begins.
        // A third makes the first plain Escape.
        if (alt_prefix_) push(escape);
        alt_prefix_ = true;
        return;
    }
    if (alt_prefix_) {
        push(escape);  // no Alt sequence after all: the first ESC was Escape
        alt_prefix_ = false;
    }
    if (is_string_opener(byte)) {
        start_string(byte);
        return;
    }
    state_ = State::ground;
    if (byte >= 0x20 && byte < 0x7F) {
        push_alt(byte);
    } else if (byte >= 0x80 && eight_bit_) {
        // Alt with a code page 437 character: the PC gives no code for it.
    } else if (byte >= 0x80) {
        utf8_alt_ = true;  // Alt with a character typed in UTF-8: read whole, then dropped
        decode_utf8(byte);
    } else {
        // Alt with a key that gives a control byte (Enter, Backspace, Tab, Ctrl+letter): the
        // PC's extended code, or nothing where it has none (Alt+Ctrl+backslash and the like).
        if (const std::uint8_t code = alt_control_scan_code(byte); code != 0) push_extended(code);
    }
}

void KeyDecoder::take_ansi_bbs_keys(bool eight_bit) {
    bbs_keys_ = true;
    eight_bit_ = eight_bit;
}

void KeyDecoder::decode_ground(std::uint8_t byte) {
    if (eight_bit_ && byte >= 0x80) {
        push(byte);
        return;
    }
    if (byte >= 0x80 || utf8_.in_progress()) {
        if (!utf8_.in_progress()) utf8_alt_ = false;
        decode_utf8(byte);
        return;
    }
    switch (byte) {
    case 0x00: return;
    case escape:
        state_ = State::escape;
        sequence_bytes_ = 1;
        alt_prefix_ = false;
        c1_ = false;
        return;
    case 0x7F:
    case 0x08: push(backspace); return;
    default: push(byte); return;
    }
}

// Only shortest forms of scalar values are taken (Utf8Decoder). A byte that breaks a character
// drops it and is then read afresh.
void KeyDecoder::decode_utf8(std::uint8_t byte) {
    switch (utf8_.feed(byte)) {
    case Utf8Decoder::Step::character: {
        const char32_t code_point = utf8_.code_point();
        if (code_point >= 0x80 && code_point <= 0x9F) {
            start_c1(static_cast<std::uint8_t>(code_point));
            return;
        }
        const int character = cp437_from_code_point(code_point);
        if (character > 0 && !utf8_alt_) push(static_cast<std::uint8_t>(character));
        return;
    }
    case Utf8Decoder::Step::broken: decode_ground(byte); return;
    case Utf8Decoder::Step::more:
    case Utf8Decoder::Step::malformed: return;  // a stray continuation byte, C0, C1, F5-FF: dropped
    }
}

void KeyDecoder::start_string(std::uint8_t opener) {
    state_ = State::string_start;
    string_opener_ = opener;
    sequence_bytes_ = 2;
    malformed_ = false;
    string_body_length_ = 0;
    string_c2_ = false;
}

// A C1 control typed as a UTF-8 character (U+0080-U+009F): the introducers stand for their ESC
// forms (U+009B for ESC [, U+008F for ESC O, U+0090, U+009D, U+009E, U+009F and U+0098 for the
// string openers), so that what follows is read with them, whole; the others are dropped.
void KeyDecoder::start_c1(std::uint8_t control) {
    alt_prefix_ = false;
    c1_ = true;
    const auto seven_bit = static_cast<std::uint8_t>(control - 0x40);
    if (seven_bit == '[')
        start_sequence(State::csi);
    else if (seven_bit == 'O')
        start_sequence(State::ss3);
    else if (is_string_opener(seven_bit))
        start_string(seven_bit);
    else
        state_ = State::ground;
}

void KeyDecoder::collect_parameter(std::uint8_t byte) {
    if (byte >= '<') {  // '<' '=' '>' '?': only first, as a private marker
        if (sequence_bytes_ == 3)
            private_marker_ = true;
        else
            malformed_ = true;
        return;
    }
    if (parameter_count_ == 0) parameter_count_ = 1;
    if (byte == ';') {
        if (parameter_count_ == max_parameters)
            malformed_ = true;
        else
            ++parameter_count_;
        return;
    }
    if (byte == ':') {  // sub-parameters: no key this decoder knows has them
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
    count_sequence_byte();
    if (csi_body_length_ < csi_body_.size()) csi_body_[csi_body_length_++] = byte;
    if (state_ == State::linux_fkey) {
        state_ = State::ground;
        if (byte >= 'A' && byte <= 'E')
            push_extended(scan_code(function_key(byte - 'A'), winning_modifier(prefix_modifiers())));
        else if (!is_final_byte(byte))
            decode_ground(byte);
        return;
    }
    if (byte == '[' && sequence_bytes_ == 3) {
        state_ = State::linux_fkey;
    } else if (is_parameter_byte(byte)) {
        // Past the limit the bytes are only counted; out of order, the final byte still ends it.
        if (intermediate_)
            malformed_ = true;
        else if (!malformed_)
            collect_parameter(byte);
    } else if (byte == '$' && parameter_count_ > 0 && !private_marker_ && !intermediate_) {
        finish_csi(byte);  // rxvt's Shift form of ESC [ n ~; as an intermediate it would hang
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

// A reply to the start-up's queries, for the listener: DA1's CSI ? ... c and CTerm's CSI = ... c,
// and DECRPM's CSI ? ... $ y, whole and within the limit.
void KeyDecoder::csi_reply(std::uint8_t final_byte) {
    if (listener_ == nullptr || c1_ || sequence_bytes_ > sequence_limit_bytes || csi_body_length_ < 2) return;
    const std::string_view body(reinterpret_cast<const char*>(csi_body_.data()), csi_body_length_);
    if (final_byte == 'c' && (body[0] == '?' || body[0] == '='))
        listener_->take_reply(ReplyKind::device_attributes, body);
    else if (final_byte == 'y' && body[0] == '?' && body[body.size() - 2] == '$')
        listener_->take_reply(ReplyKind::mode_report, body);
}

// A control string has ended (BEL or ST): an OSC 4 reply goes to the listener.
void KeyDecoder::string_ended() {
    state_ = State::ground;
    if (listener_ == nullptr || c1_ || malformed_ || string_opener_ != ']') return;
    const std::string_view body(reinterpret_cast<const char*>(string_body_.data()), string_body_length_);
    if (body.substr(0, 2) == "4;") listener_->take_reply(ReplyKind::palette_report, body);
}

void KeyDecoder::finish_csi(std::uint8_t final_byte) {
    state_ = State::ground;
    if (private_marker_) csi_reply(final_byte);
    if (private_marker_ || intermediate_ || malformed_) return;
    if (listener_ != nullptr && !c1_ && final_byte == 'R' && parameter_count_ == 2 &&
        sequence_bytes_ <= sequence_limit_bytes) {
        // A cursor position report, asked for while the listener listens: a reply, not F3.
        const std::string_view body(reinterpret_cast<const char*>(csi_body_.data()), csi_body_length_);
        listener_->take_reply(ReplyKind::cursor_position, body);
        return;
    }
    if (final_byte == 'M' && parameter_count_ == 0) {
        // An old-style mouse report: button, column and row follow as raw bytes.
        state_ = State::mouse;
        mouse_bytes_left_ = 3;
        return;
    }
    unsigned modifiers = prefix_modifiers();
    Key key = Key::none;
    if (bbs_keys_ && parameter_count_ == 0 &&
        (final_byte == 'K' || final_byte == 'V' || final_byte == 'U' || final_byte == '@')) {
        key = final_byte == 'K' ? Key::end
              : final_byte == 'V' ? Key::page_up
              : final_byte == 'U' ? Key::page_down
                                  : Key::insert;
        push_extended(scan_code(key, winning_modifier(modifiers)));
        return;
    }
    if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
        if (parameter_count_ < 1 || parameter_count_ > 2) return;
        key = key_of_tilde(parameters_[0]);
        if (parameter_count_ == 2) modifiers |= modifier_bits(parameters_[1]);
        if (final_byte == '$' || final_byte == '@') modifiers |= mod_shift;
        if (final_byte == '^' || final_byte == '@') modifiers |= mod_ctrl;
    } else {
        // Letters carry the key in the final byte; a first parameter of 1 and a second, the
        // modifier, may come before it (ESC [ 1 ; 5 A).
        if (parameter_count_ > 2 || parameters_[0] > 1) return;
        if (final_byte == 'Z') {  // Shift-Tab, whatever else is held
            push_extended(scan_shift_tab);
            return;
        }
        key = key_of_letter(final_byte);
        if (parameter_count_ == 2) modifiers |= modifier_bits(parameters_[1]);
        if (is_rxvt_arrow(final_byte)) modifiers |= mod_shift;
    }
    if (key != Key::none) push_extended(scan_code(key, winning_modifier(modifiers)));
}

void KeyDecoder::decode_ss3(std::uint8_t byte) {
    count_sequence_byte();
    if ((byte >= '0' && byte <= '9') || byte == ';') {
        // A modifier, as in ESC O 5 P or ESC O 1 ; 5 P; past the limit only counted.
        if (!malformed_) collect_parameter(byte);
    } else if (is_final_byte(byte)) {
        finish_ss3(byte);
    } else {
        state_ = State::ground;
        decode_ground(byte);
    }
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte) {
    state_ = State::ground;
    if (malformed_ || parameter_count_ > 2 || (parameter_count_ == 2 && parameters_[0] > 1)) return;
    unsigned modifiers = prefix_modifiers() | modifier_bits(parameters_[parameter_count_ == 2 ? 1 : 0]);
    if (const Key key = key_of_letter(final_byte); key != Key::none) {
        if (is_rxvt_arrow(final_byte)) modifiers |= mod_ctrl;
        push_extended(scan_code(key, winning_modifier(modifiers)));
    } else if (const std::uint8_t character = keypad_character(final_byte); character != 0 && !alt_prefix_) {
        // With Alt the keypad keys entered a character code on the PC, and gave nothing alone.
        push(character);
    }
}

// BEL, ESC \ or ST as a UTF-8 character (U+009C) ends the string, and it gives no key. A control
// byte no reply holds means it was typed: the string is read as typed (string_typed), then the
// byte. The body is kept up to the limit, for that, and only counted past it.
void KeyDecoder::decode_string(std::uint8_t byte) {
    if (byte == bel) {
        string_ended();
    } else if (byte == escape) {
        state_ = State::string_escape;
    } else if (byte < 0x20 || byte == 0x7F) {
        string_typed();
        decode(byte);
    } else if (byte == 0x9C && string_c2_) {
        state_ = State::ground;  // ST in UTF-8: no reply ends so
    } else {
        state_ = State::string;
        string_c2_ = byte == 0xC2;
        count_sequence_byte();
        if (!malformed_ && string_body_length_ < string_body_.size()) string_body_[string_body_length_++] = byte;
    }
}

std::uint64_t escape_timeout_us_from_env(const char* escdelay) {
    constexpr std::uint64_t default_us = 50'000;
    constexpr std::uint64_t longest_ms = 10'000;  // past this it is a mistake, not a preference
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
