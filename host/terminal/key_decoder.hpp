// Key decoding for the terminal host: the bytes a terminal sends for the keys typed, turned into
// the key values the console's read_key gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telvo {

// Decodes the bytes a terminal sends into the key values the console's read_key gives:
// ordinary values 1-255, an extended key as 0 followed by its PC scan code.
//
// - Arrows, Home, End, PgUp, PgDn, Ins, Del, F1-F12 and Shift-Tab in their CSI (ESC [), SS3
//   (ESC O), rxvt and Linux console forms, with or without modifier parameters, give 0 and the
//   key's scan code; a modifier does not change the code.
// - Backspace (0x7F or 0x08) gives 8; every other control byte gives itself; NUL (Ctrl-Space) is
//   dropped, since a 0 alone would be read as the start of an extended key.
// - Typed UTF-8 gives the code page 437 character shown as it; characters the code page lacks and
//   malformed UTF-8 are dropped.
// - A lone Escape gives 27 once no byte has followed it within the Escape timeout. ESC followed
//   by a byte that cannot start a sequence (Alt-x) gives 27 and then that byte as if typed alone.
// - Sequences it does not know (other final bytes, mouse reports, focus events, paste markers,
//   over-long parameters, replies to queries) are consumed whole without effect. ESC [ 1 ; n R
//   is Shift-F3 and a cursor position report alike, and reads as F3: the host asks for none.
// - A sequence left unfinished for the timeout is dropped, except ESC [ and ESC O alone, which
//   give 27 and then "[" or "O" (Alt-[, Alt-O). One broken by a byte it cannot hold (a control,
//   ESC, UTF-8) is dropped and that byte read as typed. One that runs past
//   `sequence_limit_bytes` is dropped there, and what follows is read as typed.
//
// The timeout runs from the latest byte of the pending sequence, so a sequence split across
// reads decodes the same as long as no gap within it reaches the timeout. feed() first resolves
// whatever ran out before its bytes arrived, so an ESC followed by the rest of a sequence too
// late gives 27 and then the rest as typed, whether or not advance() ran in between.
//
// No allocation: the keys wait in a fixed ring, and feed() takes only as many bytes as can be
// decoded into it without loss, so the host reads a long paste in pieces as keys are taken.
class KeyDecoder {
public:
    static constexpr std::size_t queue_capacity = 4096;
    static constexpr std::size_t sequence_limit_bytes = 64;

    explicit KeyDecoder(std::uint64_t escape_timeout_us = 50'000);

    // Bytes that arrived at now_us. Feeds at most `space_bytes()` bytes per call; returns how many it took.
    std::size_t feed(const std::uint8_t* bytes, std::size_t count, std::uint64_t now_us);
    // Resolves what is pending once its time has run out (a lone Escape becomes 27).
    void advance(std::uint64_t now_us);
    // When advance() must next run to resolve a pending Escape or unfinished sequence; 0 when nothing is pending.
    std::uint64_t deadline_us() const;

    bool key_available() const;
    std::uint8_t pop_key();                 // precondition: key_available()
    std::size_t keys_queued() const;
    std::size_t space_bytes() const;        // bytes feed() will accept now without overflowing the queue

private:
    enum class State : std::uint8_t {
        ground,       // between keys; a UTF-8 character may be part way in
        escape,       // ESC seen
        csi,          // ESC [ and what followed
        linux_fkey,   // ESC [ [: the Linux console's F1-F5, one letter to come
        ss3,          // ESC O and what followed
        mouse,        // ESC [ M: the three raw bytes of an old-style mouse report to come
    };

    void decode(std::uint8_t byte);
    void decode_ground(std::uint8_t byte);
    void decode_utf8(std::uint8_t byte);
    void decode_csi(std::uint8_t byte);
    void decode_ss3(std::uint8_t byte);
    void collect_parameter(std::uint8_t byte);
    void finish_csi(std::uint8_t final_byte);
    void finish_ss3(std::uint8_t final_byte);
    void start_sequence(State state);
    void push(std::uint8_t key);
    void push_extended(std::uint8_t scan_code);
    std::size_t free_slots() const { return queue_capacity - queued_; }

    std::uint64_t escape_timeout_us_;

    std::array<std::uint8_t, queue_capacity> queue_{};
    std::size_t head_ = 0;       // index of the oldest key
    std::size_t queued_ = 0;

    State state_ = State::ground;
    std::uint64_t last_byte_us_ = 0;   // when the pending sequence last grew
    std::size_t sequence_bytes_ = 0;   // bytes of the pending sequence, ESC included

    // Parameters of the pending CSI or SS3 sequence.
    static constexpr int max_parameters = 4;
    static constexpr int max_parameter_value = 9999;
    std::array<int, max_parameters> parameters_{};
    int parameter_count_ = 0;    // parameters begun (a ';' begins the next)
    bool private_marker_ = false;  // '<', '=', '>' or '?' first: replies and mouse reports
    bool intermediate_ = false;    // a byte 0x20-0x2F seen
    bool malformed_ = false;       // too many parameters or a value too large
    int mouse_bytes_left_ = 0;

    // UTF-8 character part way in.
    char32_t utf8_code_point_ = 0;
    int utf8_bytes_left_ = 0;
    std::uint8_t utf8_low_ = 0x80, utf8_high_ = 0xBF;   // the range the next byte must lie in
};

// The Escape timeout: ESCDELAY (milliseconds) when set to a valid number, else 50 ms.
std::uint64_t escape_timeout_us_from_env(const char* escdelay);

}  // namespace telvo
