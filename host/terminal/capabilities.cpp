#include "host/terminal/capabilities.hpp"

#include <cstring>

namespace telvo {

std::string_view CapabilityQuery::feed(std::string_view bytes, std::uint64_t now_us) {
    typed_.clear();
    for (const char byte : bytes) {
        if (found_.answered) {
            pass(byte);  // the wait is over: replies from here on are the key decoder's to drop
            continue;
        }
        take(byte);
    }
    if (!held_.empty()) held_at_us_ = now_us;
    return typed_;
}

std::string_view CapabilityQuery::finish() {
    typed_.clear();
    typed_.swap(held_);
    state_ = State::ground;
    return typed_;
}

void CapabilityQuery::release() {
    typed_ += held_;
    held_.clear();
    state_ = State::ground;
}

void CapabilityQuery::take(char byte) {
    const auto b = static_cast<unsigned char>(byte);
    if (held_.size() >= hold_limit_bytes) release();
    switch (state_) {
    case State::ground:
        if (b == 0x1B) {
            held_.push_back(byte);
            state_ = State::escape;
        } else {
            pass(byte);
        }
        return;
    case State::escape:
        if (b == '[' || b == ']') {
            held_.push_back(byte);
            state_ = b == '[' ? State::csi : State::osc;
            return;
        }
        release();  // ESC and a key: Alt with it, or Escape then it; the decoder tells
        take(byte);
        return;
    case State::csi:
        if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
            held_.push_back(byte);
        } else if (b >= 0x40 && b <= 0x7E) {
            held_.push_back(byte);
            reply_ended();
        } else {
            release();  // broken by a control byte or ESC, typed
            take(byte);
        }
        return;
    case State::osc:
        if (b == 0x07) {
            held_.push_back(byte);
            reply_ended();
        } else if (b == 0x1B) {
            held_.push_back(byte);
            state_ = State::osc_escape;
        } else if (b < 0x20) {
            release();
            take(byte);
        } else {
            held_.push_back(byte);
        }
        return;
    case State::osc_escape:
        if (b == '\\') {
            held_.push_back(byte);
            reply_ended();
            return;
        }
        // An ESC inside the string ends it unanswered: what came before is typed, and the ESC
        // starts afresh.
        held_.pop_back();
        release();
        take('\x1b');
        take(byte);
        return;
    }
}

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

void CapabilityQuery::reply_ended() {
    const std::string_view sequence = held_;
    bool reply = false;
    if (state_ == State::csi) {
        const std::string_view body = sequence.substr(2);  // after ESC [
        if (starts_with(body, "=") && body.back() == 'c') {
            // CTerm's device attributes: the fence as DA1's is.
            found_.answered = true;
            found_.cterm = starts_with(body, "=67;84;101;114;109;") || body == "=67;84;101;114;109c";
            reply = true;
        } else if (starts_with(body, "?") && body.back() == 'c') {
            // DA1: CSI ? Ps ; ... c. The fence: everything asked before it has answered or never will.
            found_.answered = true;
            reply = true;
        } else if (starts_with(body, "?2026;") && body.size() >= 9 && body.substr(body.size() - 2) == "$y") {
            // DECRPM: CSI ? 2026 ; Ps $ y, with Ps 0 not recognized, 1 set, 2 reset, 3 and 4 permanent.
            const std::string_view value = body.substr(6, body.size() - 8);
            found_.synchronized_updates = value == "1" || value == "2";
            reply = true;
        } else if (starts_with(body, "?") && body.size() >= 3 && body.substr(body.size() - 2) == "$y") {
            reply = true;  // a report of some other mode: not asked, but no key
        }
    } else {
        // OSC 4 ; 0 ; rgb:... ended by BEL or ST.
        const std::string_view body = sequence.substr(2);
        if (starts_with(body, "4;")) {
            found_.palette_query =
                found_.palette_query || (starts_with(body, "4;0;") && body.find("rgb:") != std::string_view::npos);
            reply = true;
        }
    }
    if (reply) {
        held_.clear();
        state_ = State::ground;
    } else {
        release();
    }
}

namespace {
bool is_st(const char* term) {
    return term != nullptr && (std::strncmp(term, "st-", 3) == 0 || std::strcmp(term, "st") == 0);
}
}  // namespace

std::string_view CapabilityQuery::request_for(const TerminalIdentity& identity) {
    // st knows no synchronized updates; the DECRQM reply is then simply missing.
    return is_st(identity.term) ? request.substr(std::string_view("\x1b[?2026$p").size()) : request;
}

bool recolours_shown_cells(const TerminalIdentity& identity) {
    // Decided by the emulator suite (tests/emulators), which reads the splash after its fade cell
    // by cell and watches the pulse, with a probe of the terminal's own recolouring beside it:
    //   st 0.9, xfce4-terminal and GNOME Terminal 3.46 (both VTE 0.70): recolour at once; the
    //     fade and the pulse come out right.
    //   xterm 379, urxvt 9.30: recolour shown cells after a single write, but the splash's red
    //     stays at an early step of the fade (rapid writes of several entries are not all shown).
    //   mlterm 3.9, alacritty 0.11: recolour after a single write; not tried in palette mode
    //     (mlterm shows only the 256 colours anyway; alacritty has 24-bit colour).
    //   kitty 0.26: not tried in palette mode (24-bit colour).
    //   Konsole 22.12: answers the OSC 4 query (with colours it does not show) but shows no palette
    //     write, not even in cells drawn after it; its 24-bit colour is right.
    // A terminal is added here only with that run passing in it.
    if (identity.vte_version != nullptr) return true;
    const char* term = identity.term;
    if (term == nullptr) return false;
    return is_st(term);
}

bool use_terminal_palette(const TerminalCapabilities& found, const TerminalIdentity& identity) {
    return found.answered && found.palette_query && !inside_multiplexer(identity) && recolours_shown_cells(identity);
}

bool colours_cursor(const TerminalIdentity& identity) {
    // mlterm 3.9 takes neither OSC 12 nor its query (the emulator suite's palette-and-cursor
    // reading gets no cursor colour from it). Inside a multiplexer MLTERM may be left over from
    // wherever the multiplexer was started; its cursor is the multiplexer's to draw.
    if (inside_multiplexer(identity)) return true;
    const char* term = identity.term;
    const bool mlterm = (identity.mlterm != nullptr && *identity.mlterm != '\0') ||
                        (term != nullptr && std::strncmp(term, "mlterm", 6) == 0);
    return !mlterm;
}

bool use_cursor_colour(const TerminalCapabilities& found, const TerminalIdentity& identity) {
    // st takes OSC 12 but has no OSC 112 to give its own colour back (it prints an error and the
    // cursor stays ours after the program); its cursor has a colour of its own, unlike the
    // foreground-coloured cursor of urxvt that vanishes on the program's black.
    return found.answered && !is_st(identity.term) && colours_cursor(identity);
}

CursorShape cursor_shape_for(const TerminalIdentity& identity) {
    // Seen in mlterm 3.9 under the emulator suite: the underline (DECSCUSR 3 or 4) does not show
    // on the form's field, the block (1 or 2) does, as the cell inverted in its own colours (or,
    // in a window without focus, as its outline in the cell's foreground).
    if (identity.term != nullptr && std::strcmp(identity.term, "linux") == 0) return CursorShape::terminal_own;
    return colours_cursor(identity) ? CursorShape::underline : CursorShape::block;
}

bool use_synchronized_updates(const TerminalCapabilities& found) {
    return !found.answered || found.synchronized_updates;
}

}  // namespace telvo
