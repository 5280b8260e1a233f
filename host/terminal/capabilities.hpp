// What the terminal can do, found out by asking it at start-up, and what the host makes of it.
//
// Before the first frame the host sends three requests: DECRQM for mode 2026 (synchronized
// updates), an OSC 4 query of palette colour 0, and last a primary device attributes request
// (DA1), which every terminal of the VT100 line answers. Terminals answer in order, so whatever
// has not answered when the DA1 reply arrives is taken as unsupported; a terminal that answers
// nothing at all is waited for at most `fence_timeout_us` and then assumed to know nothing.
//
// The replies come on the keyboard's line, among whatever the user types meanwhile. The key
// decoder, which reads every byte the terminal sends, tells them from keys (a reply may arrive
// split over any number of reads) and hands each to the query while it listens: nothing typed is
// lost, and no reply turns into keys. A reply arriving after the wait is over is consumed by the
// decoder without a key; so is the rest of a reply the wait gave up on part way, for
// `late_reply_limit_us` after it (KeyDecoder::stop_listening), however slowly it comes, as long
// as its bytes fit a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/ansi/colour.hpp"
#include "host/terminal/key_decoder.hpp"
#include "host/ansi/renderer.hpp"

namespace telvo {

struct TerminalCapabilities {
    bool answered = false;  // the DA1 reply came back within the wait
    bool synchronized_updates = false;  // DECRPM for 2026 said set or reset (1 or 2)
    bool palette_query = false;  // OSC 4 answered with colour 0's value
    // The device attributes came back in CTerm's form, CSI = 67;84;101;114;109;... c ("CTerm" in
    // decimal, then its version): a client of the SyncTERM family, which takes OSC 4 and OSC 104.
    bool cterm = false;
    // The cursor position reports (CPR) that came back, their columns in order: a door's probe
    // of its client's character set asks for two, around a two-byte UTF-8 character.
    int cursor_reports = 0;
    int report_columns[2] = {0, 0};
    int report_rows[2] = {0, 0};
};

// What the probe's two reports say of the client: true where the two bytes made one cell
// (UTF-8), false where they made two (a single-byte character set: code page 437), none where
// the reports are missing or say neither.
enum class ProbedCharset : std::uint8_t { unknown, utf8, single_byte };
ProbedCharset probed_charset(const TerminalCapabilities& found);

// The asking and the fence: what the replies the decoder hands on say, and when the wait is over.
class CapabilityQuery final : public ReplyListener {
public:
    // DECRQM ?2026, OSC 4 query of colour 0 (ended by ST), DA1; without DECRQM where the answer
    // is known and the asking is not harmless (st prints an error for every DECRQM).
    static constexpr std::string_view request = "\x1b[?2026$p\x1b]4;0;?\x1b\\\x1b[c";
    static std::string_view request_for(const TerminalIdentity& identity);
    // To a board's caller: DA1 alone, the one query an ANSI-BBS client may answer (the others
    // would show on a client that does not know them).
    static constexpr std::string_view door_request = "\x1b[c";
    // The same after a probe of the client's character set, from column 1 (no wrap at the
    // margin): a cursor position report, a two-byte UTF-8 character (U+00E9), another report. A
    // client that shows UTF-8 moves one cell, one that shows code page 437 two. The probe's two
    // cells are blanked again before DA1, so nothing of it stays on the screen.
    static constexpr std::string_view door_probe_request = "\r\x1b[6n\xC3\xA9\x1b[6n\r  \r\x1b[c";
    static constexpr std::uint64_t fence_timeout_us = KeyDecoder::reply_window_us;
    // How long after the wait the rest of a reply it was cut off from is still looked for: a
    // terminal's answer slowed by a busy link, not a key typed half a second later.
    static constexpr std::uint64_t late_reply_limit_us = 500'000;

    explicit CapabilityQuery(std::uint64_t sent_at_us) : deadline_us_(sent_at_us + fence_timeout_us) {}

    // A reply, from the key decoder. Those after the fence are not taken: terminals answer in
    // order, so what has not answered by then never will.
    void take_reply(ReplyKind kind, std::string_view body) override;
    // The wait is over: the fence has come back, or its time has run out.
    bool done(std::uint64_t now_us) const { return found_.answered || now_us >= deadline_us_; }
    std::uint64_t deadline_us() const { return deadline_us_; }

    const TerminalCapabilities& found() const { return found_; }

private:
    std::uint64_t deadline_us_;
    TerminalCapabilities found_;
};

// The terminals whose shown cells take a palette change at once, as the VGA's do: shown so by the
// real-emulator suite (tests/emulators). Elsewhere a palette write would leave the screen in the
// old colours, and the host draws in direct colours instead.
bool recolours_shown_cells(const TerminalIdentity& identity);

// Drawing through the terminal's own palette (OSC 4): where the terminal answered the palette
// query, is no multiplexer, and is one known to recolour at once.
bool use_terminal_palette(const TerminalCapabilities& found, const TerminalIdentity& identity);

// Whether the terminal takes OSC 12 for its cursor's colour: every terminal but mlterm, which
// ignores it (and answers no OSC 12 query).
bool colours_cursor(const TerminalIdentity& identity);

// The cursor in the colour of the cell under it (OSC 12, given back by OSC 112): where the
// terminal answered DA1 (it then takes OSC 12, or ignores it as a string it does not know), is
// not known to ignore it, and can give its own colour back.
bool use_cursor_colour(const TerminalCapabilities& found, const TerminalIdentity& identity);

// The cursor's shape in frames: the underline of VGA text mode; on the Linux console its own
// (an underline, without DECSCUSR); a block where the terminal cannot colour its cursor, since
// its own colour for an underline may be the program's black (mlterm's is, in its default
// scheme), while a block inverts the cell under it.
CursorShape cursor_shape_for(const TerminalIdentity& identity);

// Synchronized updates: where DECRPM says the mode is known; where the terminal answered no query
// at all, as before the queries (the marks are harmless to a terminal that ignores them quietly).
bool use_synchronized_updates(const TerminalCapabilities& found);

}  // namespace telvo
