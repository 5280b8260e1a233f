#include "host/terminal/capabilities.hpp"

#include <cstring>

namespace telvo {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

void CapabilityQuery::take_reply(ReplyKind kind, std::string_view body) {
    if (found_.answered) return;
    switch (kind) {
    case ReplyKind::device_attributes:
        // DA1, CSI ? Ps ; ... c, or CTerm's, CSI = 67;84;101;114;109;... c ("CTerm" in decimal,
        // then its version). The fence: everything asked before it has answered or never will.
        found_.answered = true;
        found_.cterm = starts_with(body, "=67;84;101;114;109;") || body == "=67;84;101;114;109c";
        return;
    case ReplyKind::mode_report:
        // DECRPM: CSI ? 2026 ; Ps $ y, with Ps 0 not recognized, 1 set, 2 reset, 3 and 4 permanent.
        if (starts_with(body, "?2026;") && body.size() >= 9) {
            const std::string_view value = body.substr(6, body.size() - 8);
            found_.synchronized_updates = value == "1" || value == "2";
        }
        return;
    case ReplyKind::cursor_position: {
        // CSI row ; column R.
        if (found_.cursor_reports >= 2) return;
        int numbers[2] = {0, 0};
        int which = 0;
        for (const char c : body) {
            if (c >= '0' && c <= '9' && numbers[which] < 10000) numbers[which] = numbers[which] * 10 + (c - '0');
            else if (c == ';' && which == 0) which = 1;
            else if (c != 'R') return;
        }
        found_.report_rows[found_.cursor_reports] = numbers[0];
        found_.report_columns[found_.cursor_reports] = numbers[1];
        ++found_.cursor_reports;
        return;
    }
    case ReplyKind::palette_report:
        // OSC 4 ; 0 ; rgb:...: colour 0's value, which only a terminal that takes OSC 4 gives.
        found_.palette_query = found_.palette_query || (starts_with(body, "4;0;") && body.find("rgb:") != std::string_view::npos);
        return;
    }
}

ProbedCharset probed_charset(const TerminalCapabilities& found) {
    if (found.cursor_reports < 2 || found.report_rows[0] != found.report_rows[1]) return ProbedCharset::unknown;
    const int moved = found.report_columns[1] - found.report_columns[0];
    return moved == 1 ? ProbedCharset::utf8 : moved == 2 ? ProbedCharset::single_byte : ProbedCharset::unknown;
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
