// Key decoding for the terminal host: the bytes a terminal sends for the keys typed, turned into
// the key values the console's read_key gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/utf8.hpp"

namespace telvo {

// The replies to the host's start-up queries, as the decoder tells them from keys: what it hands
// to a ReplyListener while one listens.
enum class ReplyKind : std::uint8_t {
    device_attributes,  // CSI ? ... c (DA1), or CTerm's CSI = ... c
    mode_report,  // CSI ? ... $ y (DECRPM)
    palette_report,  // OSC 4 ; ..., ended by BEL or ST
    cursor_position,  // CSI row ; column R (CPR), taken as a reply only while a listener listens
};

class ReplyListener {
public:
    // `body`: the reply after its ESC [ or ESC ], its final byte(s) included for a CSI reply and
    // its terminator left out for an OSC one. Valid for the call.
    virtual void take_reply(ReplyKind kind, std::string_view body) = 0;

protected:
    ~ReplyListener() = default;
};

// Decodes the bytes a terminal sends into the key values the console's read_key gives:
// ordinary values 1-255, an extended key as 0 followed by its PC scan code.
//
// - Arrows, Home, End, PgUp, PgDn, Ins, Del, F1-F12 and Shift-Tab in their CSI (ESC [), SS3
//   (ESC O), rxvt and Linux console forms give 0 and the key's scan code. Shift, Ctrl and Alt
//   give the code the PC gives for that key so modified: from xterm's modifier parameter (2
//   Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl, 6 Shift+Ctrl, 7 Alt+Ctrl, 8 all; 9-16 add Meta, taken as
//   Alt), from rxvt's forms (ESC O a-d Ctrl-arrows, ESC [ a-d Shift-arrows, ESC [ n ^ Ctrl,
//   ESC [ n $ Shift, ESC [ n @ Ctrl+Shift) and from an ESC before the whole sequence (rxvt's
//   Alt). Of several held, Alt wins, then Ctrl, then Shift; where the PC has no code of its own
//   (Shift with an arrow or an editing key) the plain key's code stands.
// - ESC followed within the Escape timeout by a printable character is Alt with that key: 0 and
//   its PC scan code for the letters, the digits, "-" and "="; any other character so typed
//   (punctuation, Alt-Space, a UTF-8 character) is dropped, as the PC gives no code for it.
//   ESC followed so by a control byte is Alt with the key that sends it: Alt+Enter (13 or 10),
//   Alt+Backspace (0x7F or 0x08), Alt+Tab and Alt with a Ctrl+letter give 0 and the PC's code
//   (keys::alt_control_scan_code); the rest (Alt+Ctrl+backslash and the like, NUL) give nothing.
// - Backspace (0x7F or 0x08) gives 8; every other control byte gives itself; NUL (Ctrl-Space) is
//   dropped, since a 0 alone would be read as the start of an extended key.
// - Typed UTF-8 gives the code page 437 character shown as it; characters the code page lacks and
//   malformed UTF-8 are dropped.
// - A lone Escape gives 27 once no byte has followed it within the Escape timeout; ESC ESC gives
//   27 twice (rxvt's Alt before a sequence, or Escape and then what the second ESC begins: so
//   Alt+Escape reads as Escape twice, a terminal sending nothing else for it). ESC [ and ESC O, and the string openers ESC P, ] _ ^ X, with nothing after them
//   for the timeout are Alt with that key (Alt-O, Alt-P, Alt-X; the rest are dropped, as the PC
//   has no code for them).
// - Sequences it does not know (other final bytes, mouse reports, focus events, paste markers,
//   replies to queries) are consumed to their final byte without effect, however long: only
//   `sequence_limit_bytes` of one count, and one longer than that gives no key. ESC [ 1 ; n R
//   is a modified F3 and a cursor position report alike, and reads as that F3, but while a
//   listener listens: a door's start-up asks for the cursor's position, and any CSI row ; column
//   R is then its reply.
// - Control strings (DCS ESC P, OSC ESC ], APC ESC _, PM ESC ^, SOS ESC X) are consumed to
//   their ST (ESC \, or U+009C) or BEL, however long, and give no key, as long as no gap in
//   them is longer than a reply can take: `reply_window_us`, the time the host's start-up
//   queries give a terminal to answer (or the Escape timeout, where that is longer). A string
//   that stalls longer without its terminator was typed: its opener is Alt with that key (Alt-P,
//   Alt-X; Alt-], Alt-_ and Alt-^ dropped, as on the PC) and the bytes after it are read as
//   typed. So is one that a byte no reply holds cuts short, then that byte: a control byte
//   (Enter, Tab, Backspace, a Ctrl key), or an ESC followed by anything but the "\" of ST (Alt+]
//   again, an arrow key), read as it is anywhere. The first `sequence_limit_bytes` of a string
//   are kept for that; a longer one is only counted, and dropped where it stalls or is cut
//   short. An ESC in a string followed by nothing within the Escape timeout ends the string
//   and is dropped with it, as the ST of a reply whose "\" is late: it is never read as Escape
//   (it would close a form), and the late "\" is typed.
// - C1 controls typed as UTF-8 characters (U+0080-U+009F) are read whole, as their ESC forms:
//   U+009B is ESC [ and U+008F ESC O, with what follows them (so U+009B "31m" is dropped whole,
//   and U+009B "A" is Up); U+0090, U+009D, U+009E, U+009F and U+0098 open strings, which are
//   dropped whole, their bodies included, however they end. The others are dropped. The 8-bit
//   C1 bytes alone are not taken: under UTF-8 they are the middle of typed characters.
// - A sequence left unfinished for the timeout is dropped. One broken by a byte it cannot hold
//   (a control, ESC, UTF-8) is dropped and that byte read as typed.
//
// The timeout runs from the latest byte of the pending sequence, so a sequence split across
// reads decodes the same as long as no gap within it reaches the timeout (a string's body: the
// reply window). feed() first resolves whatever ran out before its bytes arrived, so an ESC
// followed by the rest of a sequence too late gives 27 and then the rest as typed, whether or
// not advance() ran in between; so does ESC and a letter typed slower than the timeout.
//
// The replies to the host's start-up queries are told apart here, as the sequences they are
// (DA1's and CTerm's device attributes, DECRPM, OSC 4), and handed to the query while it listens
// (listen_for_replies); meanwhile nothing pending times out, and a key typed during the wait is
// read as it would be at any time.
//
// A reply the host's start-up queries were cut off from part way (the wait for them gave up)
// may have its rest arrive later than the timeout. After continue_reply(), the pending sequence,
// where it can be the start of such a reply (ESC [, ESC [ ?, an OSC string), is kept past its
// timeout, up to the time given, for bytes that fit the replies asked for (DA1's and DECRPM's
// parameters, "$", "y" and "c"; an OSC 4 colour report, BEL and ST), and dropped without a key at
// its end, at that time, or once too long. A byte that does not fit it, past its timeout, finds
// it dropped and is read as typed; within the timeout it is read as it always is, except that
// a string it cuts short is dropped, not read as typed.
//
// No allocation: the keys wait in a fixed ring, and feed() takes only as many bytes as can be
// decoded into it without loss, so the host reads a long paste in pieces as keys are taken.
class KeyDecoder {
public:
    static constexpr std::size_t queue_capacity = 4096;
    // The bytes of a sequence or string that are counted (and of a string kept); past them it
    // is only consumed.
    static constexpr std::size_t sequence_limit_bytes = 64;
    // The most keys a pending sequence can still give without another byte (a string of the
    // limit's length read as typed: Alt with its opener and a key for each byte after it), and
    // with the byte after an ESC that ends it (ESC ESC: two Escapes), which the queue always
    // keeps room for.
    static constexpr std::size_t owed_keys_limit = sequence_limit_bytes + 2;
    // The longest gap in a terminal's reply: what the host's start-up queries wait for one.
    static constexpr std::uint64_t reply_window_us = 100'000;

    explicit KeyDecoder(std::uint64_t escape_timeout_us = 50'000);

    // Bytes that arrived at now_us. Feeds at most `space_bytes()` bytes per call; returns how many it took.
    std::size_t feed(const std::uint8_t* bytes, std::size_t count, std::uint64_t now_us);
    // Resolves what is pending once its time has run out (a lone Escape becomes 27).
    void advance(std::uint64_t now_us);
    // When advance() must next run to resolve a pending Escape, unfinished sequence or stalled
    // string; 0 when nothing is pending (between keys).
    std::uint64_t deadline_us() const;
    // The pending sequence is the start of a reply cut off: its rest is looked for until
    // `until_us` (above). Nothing where what is pending cannot begin a reply (a lone Escape).
    void continue_reply(std::uint64_t until_us);

    // The host's start-up queries are out: every reply read is handed to `listener` (and gives no
    // key, as always), and nothing pending times out, so that a reply split by a slow link is
    // read whole however long its gaps, until stop_listening(). A reply longer than
    // `sequence_limit_bytes` is not handed on.
    void listen_for_replies(ReplyListener* listener) { listener_ = listener; }
    // The wait is over: what is pending times out from its latest byte as it would have, and a
    // pending sequence that can be the start of a reply is looked for until `late_until_us`
    // (continue_reply).
    void stop_listening(std::uint64_t late_until_us);

    // A board's caller's client (ANSI-BBS): bytes 0x80-0xFF are code page 437 characters as
    // typed, not UTF-8 (`eight_bit`), and the keys with no VT form come as ANSI-BBS sends them:
    // ESC [ K End, ESC [ V PgUp, ESC [ U PgDn, ESC [ @ Ins. Alt with a byte 0x80-0xFF gives no key.
    void take_ansi_bbs_keys(bool eight_bit);

    bool key_available() const;
    std::uint8_t pop_key();  // precondition: key_available()
    std::size_t space_bytes() const;  // bytes feed() will accept now without overflowing the queue

private:
    friend class TerminalProbe;  // tests and the fuzzer look inside (terminal_probe.hpp)
    enum class State : std::uint8_t {
        ground,  // between keys; a UTF-8 character may be part way in
        escape,  // ESC seen, or ESC ESC (alt_prefix_)
        csi,  // ESC [ and what followed
        linux_fkey,  // ESC [ [: the Linux console's F1-F5, one letter to come
        ss3,  // ESC O and what followed
        mouse,  // ESC [ M: the three raw bytes of an old-style mouse report to come
        string_start,  // ESC P, ESC ], ESC _, ESC ^ or ESC X: a control string, or Alt with that key
        string,  // inside a control string
        string_escape,  // ESC inside a control string: its ST, or the end of it
    };

    void decode(std::uint8_t byte);
    void decode_escape(std::uint8_t byte);
    void decode_ground(std::uint8_t byte);
    void decode_utf8(std::uint8_t byte);
    void decode_csi(std::uint8_t byte);
    void decode_ss3(std::uint8_t byte);
    void decode_string(std::uint8_t byte);
    void start_string(std::uint8_t opener);
    void start_c1(std::uint8_t control);
    void time_out();
    void string_typed();
    std::uint64_t pending_timeout_us() const;
    void collect_parameter(std::uint8_t byte);
    void finish_csi(std::uint8_t final_byte);
    void finish_ss3(std::uint8_t final_byte);
    void start_sequence(State state);
    bool continues_reply(std::uint8_t byte) const;
    void csi_reply(std::uint8_t final_byte);
    void string_ended();
    void count_sequence_byte();
    unsigned prefix_modifiers() const;
    void push(std::uint8_t key);
    void push_extended(std::uint8_t scan_code);
    void push_alt(std::uint8_t character);
    std::size_t free_slots() const { return queue_capacity - queued_; }

    std::uint64_t escape_timeout_us_;

    std::array<std::uint8_t, queue_capacity> queue_{};
    std::size_t head_ = 0;  // index of the oldest key
    std::size_t queued_ = 0;

    State state_ = State::ground;
    std::uint64_t last_byte_us_ = 0;  // when the pending sequence last grew
    // Bytes of the pending sequence or string from its ESC (a leading ESC of ESC ESC not
    // counted), held at sequence_limit_bytes + 1 once past the limit.
    std::size_t sequence_bytes_ = 0;
    bool alt_prefix_ = false;  // ESC ESC: an Alt-prefixed sequence, or Escape and then one
    std::uint8_t string_opener_ = 0;  // P ] _ ^ or X
    bool c1_ = false;  // the pending sequence or string began with a C1 control typed in UTF-8
    // The string's body as far as the limit, for a string read as typed.
    std::array<std::uint8_t, sequence_limit_bytes> string_body_{};
    std::size_t string_body_length_ = 0;
    // The pending CSI sequence's bytes after its ESC [, as far as the limit: a reply's body.
    std::array<std::uint8_t, sequence_limit_bytes> csi_body_{};
    std::size_t csi_body_length_ = 0;
    ReplyListener* listener_ = nullptr;
    bool string_c2_ = false;  // the body's last byte was 0xC2: a 0x9C now is ST in UTF-8
    std::uint64_t reply_until_us_ = 0;  // the pending sequence is a reply cut off, kept until then
    bool bbs_keys_ = false;
    bool eight_bit_ = false;

    // Parameters of the pending CSI or SS3 sequence.
    static constexpr int max_parameters = 4;
    static constexpr int max_parameter_value = 9999;
    std::array<int, max_parameters> parameters_{};
    int parameter_count_ = 0;  // parameters begun (a ';' begins the next)
    bool private_marker_ = false;  // '<', '=', '>' or '?' first: replies and mouse reports
    bool intermediate_ = false;  // a byte 0x20-0x2F seen
    bool malformed_ = false;  // too many parameters, a value too large, or too long
    int mouse_bytes_left_ = 0;

    Utf8Decoder utf8_;  // a UTF-8 character part way in
    bool utf8_alt_ = false;  // typed with Alt (after an ESC): dropped once whole
};

// The Escape timeout: ESCDELAY (milliseconds) when set to a valid number, else 50 ms.
std::uint64_t escape_timeout_us_from_env(const char* escdelay);

}  // namespace telvo
