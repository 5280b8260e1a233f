// Feeds arbitrary terminal bytes to the key decoder, split at arbitrary points and with arbitrary
// gaps, and aborts when it breaks what the terminal host relies on:
// - the key queue never holds more than its capacity, feed() takes exactly as many bytes as
//   space_bytes() allowed (so it always makes progress once keys are taken), and a pending
//   sequence always has a deadline ahead of the clock, no later than one timeout away (the
//   reply window for a string's body);
// - every key is a value read_key may give: 1-255, or 0 followed by a scan code the decoder
//   produces, both already queued when the 0 is taken;
// - the keys do not depend on how the bytes were split: the same bytes at the same times, fed
//   one at a time with every key taken at once, decode to the same keys (so nothing was lost to
//   a full queue either), and when no gap reaches the Escape timeout, so do all the bytes at once;
// - the decoder is never stuck: whatever came before (an unterminated string included), Enter
//   and a letter then arrive as typed, and a lone ESC then gives Escape;
// - the same bytes made into the body of a control string (each kind, ended by ST or BEL, its
//   body arriving at the input's gaps as far as the reply window, however long) give no key,
//   nor leave anything pending later than the reply window, and the key after the string
//   arrives; left to stall instead, the string gives the opener's Alt key and then the keys of
//   its body typed alone (nothing, past the length kept), and the key after the stall arrives;
// - made into the parameters of a CSI or SS3 sequence longer than the limit, however they are
//   split within the timeout, they give no key, and the key after the sequence arrives;
// - coming after the start of a reply the host's start-up wait was cut off from (continue_reply),
//   they leave no deadline later than the time given for the reply's rest (or one timeout ahead),
//   decode to the same keys whether they come in their chunks or a byte at a time, and once that
//   time has passed the decoder is not stuck.
// (The input's chunk sizes and gaps serve all of these.)
//
// Input: chunks, each a control byte and then up to 16 bytes for the decoder.
//   bits 0-3: how many bytes follow, less one;
//   bits 4-6: the gap before they arrive: 0, 1 us, 1 ms, just under or at the Escape timeout,
//             just under the reply window (past the Escape timeout), 1 s; or (7) the timeout, and
//             the chunk sent 300 times over: a flood, which may meet a queue filled by what timed
//             out;
//   bit 7:    the reader takes every key after the chunk (else keys pile up in the queue, and
//             are taken only when feed() refuses bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "host/terminal/key_decoder.hpp"
#include "host/terminal/terminal_probe.hpp"

namespace telvo {
namespace {

constexpr std::uint64_t timeout_us = 50'000;
constexpr std::uint64_t window_us = KeyDecoder::reply_window_us;
constexpr std::uint64_t longest_wait_us = window_us > timeout_us ? window_us : timeout_us;
constexpr int flood_repeats = 300;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "key decoder broke its contract: %s\n", what);
    std::abort();
}

bool valid_scan_code(std::uint8_t code) { return keys::is_scan_code(code); }

struct Chunk {
    std::uint64_t at_us;
    const std::uint8_t* bytes;
    std::size_t count;
    int repeats;
    bool take_all;
};

// Takes `n` keys (all when n is 0), checking each extended key arrives whole.
void take(KeyDecoder& decoder, std::vector<std::uint8_t>& keys, std::size_t n = 0) {
    if (n == 0) n = TerminalProbe::keys_queued(decoder);
    for (std::size_t i = 0; i < n && decoder.key_available(); ++i) {
        const std::uint8_t key = decoder.pop_key();
        keys.push_back(key);
        if (key == 0) {
            if (!decoder.key_available()) fail("an extended key's 0 was queued without its scan code");
            const std::uint8_t scan = decoder.pop_key();
            if (!valid_scan_code(scan)) fail("a scan code outside the set the decoder gives");
            keys.push_back(scan);
            ++i;
        }
    }
}

void check_state(const KeyDecoder& decoder, std::uint64_t now_us) {
    if (TerminalProbe::keys_queued(decoder) > KeyDecoder::queue_capacity) fail("the queue holds more than its capacity");
    const std::uint64_t deadline = decoder.deadline_us();
    if (deadline != 0 && (deadline <= now_us || deadline > now_us + longest_wait_us))
        fail("a pending sequence has a deadline not within one timeout (or the reply window) ahead");
}

// Feeds bytes as a host does: what feed() refuses waits until keys have been taken. `after_each`
// takes keys after every call when set; otherwise half the queue is taken only when needed.
void feed_all(KeyDecoder& decoder, std::vector<std::uint8_t>& keys, const std::uint8_t* bytes, std::size_t count,
              std::uint64_t now_us, bool after_each) {
    while (count > 0) {
        const std::size_t space = decoder.space_bytes();
        const std::size_t taken = decoder.feed(bytes, count, now_us);
        if (taken != (count < space ? count : space)) fail("feed() took other than what space_bytes() allowed");
        check_state(decoder, now_us);
        bytes += taken;
        count -= taken;
        if (after_each) {
            take(decoder, keys);
        } else if (count > 0) {
            if (taken == 0 && TerminalProbe::keys_queued(decoder) == 0) fail("feed() took nothing with the queue empty");
            take(decoder, keys, TerminalProbe::keys_queued(decoder) / 2 + 1);
        }
    }
}

std::vector<std::uint8_t> finish(KeyDecoder& decoder, std::vector<std::uint8_t>& keys, std::uint64_t at_us) {
    decoder.advance(at_us + 10 * timeout_us);
    check_state(decoder, at_us + 10 * timeout_us);
    if (decoder.deadline_us() != 0) fail("something is still pending long after its timeout");
    take(decoder, keys);
    return keys;
}

// Whatever came before, once its time has run out: Enter and a letter are typed, and a lone
// ESC is Escape.
void check_recovers(KeyDecoder& decoder, std::uint64_t at_us) {
    std::vector<std::uint8_t> keys;
    const std::uint8_t enter_z[] = {'\r', 'z'};
    feed_all(decoder, keys, enter_z, sizeof enter_z, at_us, true);
    const std::uint8_t esc = keys::escape;
    feed_all(decoder, keys, &esc, 1, at_us, true);
    decoder.advance(at_us + timeout_us);
    take(decoder, keys);
    if (keys != std::vector<std::uint8_t>{keys::enter, 'z', keys::escape})
        fail("Enter, a letter and Escape were not read as typed: the decoder was stuck");
}

std::vector<std::uint8_t> as_chunked(const std::vector<Chunk>& chunks) {
    KeyDecoder decoder(timeout_us);
    std::vector<std::uint8_t> keys;
    std::uint64_t now = 0;
    for (const Chunk& chunk : chunks) {
        now = chunk.at_us;
        for (int r = 0; r < chunk.repeats; ++r) feed_all(decoder, keys, chunk.bytes, chunk.count, now, false);
        if (chunk.take_all) take(decoder, keys);
    }
    finish(decoder, keys, now);
    check_recovers(decoder, now + 10 * timeout_us);
    return keys;
}

std::vector<std::uint8_t> byte_by_byte(const std::vector<Chunk>& chunks) {
    KeyDecoder decoder(timeout_us);
    std::vector<std::uint8_t> keys;
    std::uint64_t now = 0;
    for (const Chunk& chunk : chunks) {
        now = chunk.at_us;
        for (int r = 0; r < chunk.repeats; ++r)
            for (std::size_t i = 0; i < chunk.count; ++i) feed_all(decoder, keys, chunk.bytes + i, 1, now, true);
    }
    return finish(decoder, keys, now);
}

std::vector<std::uint8_t> all_at_once(const std::vector<Chunk>& chunks) {
    std::vector<std::uint8_t> bytes;
    for (const Chunk& chunk : chunks)
        for (int r = 0; r < chunk.repeats; ++r) bytes.insert(bytes.end(), chunk.bytes, chunk.bytes + chunk.count);
    KeyDecoder decoder(timeout_us);
    std::vector<std::uint8_t> keys;
    feed_all(decoder, keys, bytes.data(), bytes.size(), 0, false);
    return finish(decoder, keys, 0);
}

void check_keys(const std::vector<std::uint8_t>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != 0) continue;
        if (i + 1 >= keys.size() || !valid_scan_code(keys[i + 1])) fail("a 0 not followed by a valid scan code");
        ++i;
    }
}

// The input's bytes as a control string body: controls (which end a string) are made
// printable, and 0xC2 (which with 0x9C after it is ST in UTF-8) another lead byte. The opener
// comes with the body's first byte, ST's two bytes together; between, the body arrives in the
// input's chunks at the input's gaps, each cut to within the reply window. With `stall`, no
// terminator comes: the window runs out after the body, and then a key is typed.
void check_control_string(const std::vector<Chunk>& chunks, std::size_t total, bool stall) {
    static constexpr std::uint8_t openers[] = {'P', ']', '_', '^', 'X'};
    if (total == 0) return;
    const std::uint8_t first = chunks.front().bytes[0];
    const std::uint8_t opener_key = openers[first % 5];
    const std::uint8_t opener[] = {keys::escape, opener_key, static_cast<std::uint8_t>('a' + first % 26)};
    const bool st = (first & 0x80u) != 0;
    KeyDecoder decoder(timeout_us);
    std::vector<std::uint8_t> keys;
    feed_all(decoder, keys, opener, sizeof opener, 0, true);
    std::vector<std::uint8_t> whole_body(opener + 2, opener + 3);
    std::vector<std::uint8_t> body;
    std::uint64_t now = 0, at_us = 0;
    for (const Chunk& chunk : chunks) {
        const std::uint64_t gap = chunk.at_us - at_us;
        at_us = chunk.at_us;
        if (chunk.count == 0) continue;  // no byte: no gap in the body
        now += gap < window_us ? gap : window_us - 1;
        body.assign(chunk.bytes, chunk.bytes + chunk.count);
        for (std::uint8_t& b : body) {
            if (b < 0x20)
                b = static_cast<std::uint8_t>(b | 0x40);
            else if (b == 0x7F)
                b = '?';
            else if (b == 0xC2)
                b = 0xC3;
        }
        for (int r = 0; r < chunk.repeats; ++r) {
            feed_all(decoder, keys, body.data(), body.size(), now, false);
            whole_body.insert(whole_body.end(), body.begin(), body.end());
        }
        if (decoder.deadline_us() != now + window_us) fail("a control string's body is not waited for the reply window");
    }
    if (!stall) {
        const std::uint8_t st_end[] = {keys::escape, '\\', 'z'};
        const std::uint8_t bel_end[] = {0x07, 'z'};
        if (st)
            feed_all(decoder, keys, st_end, sizeof st_end, now, false);
        else
            feed_all(decoder, keys, bel_end, sizeof bel_end, now, false);
        finish(decoder, keys, now);
        if (keys != std::vector<std::uint8_t>{'z'}) fail("a control string gave a key, or the key after it was lost");
        return;
    }
    decoder.advance(now + window_us - 1);
    if (decoder.key_available()) fail("a control string gave a key before the reply window ran out");
    const std::uint8_t z = 'z';
    feed_all(decoder, keys, &z, 1, now + window_us, false);
    finish(decoder, keys, now + window_us);
    // What it should have given: the opener's Alt key (Alt-P and Alt-X have codes), then the body
    // typed alone, when the body was short enough to be kept; then the key after the stall.
    std::vector<std::uint8_t> expected;
    if (whole_body.size() + 2 <= KeyDecoder::sequence_limit_bytes) {
        if (opener_key == 'P') expected = {0, 25};
        if (opener_key == 'X') expected = {0, 45};
        KeyDecoder alone(timeout_us);
        std::vector<std::uint8_t> typed;
        feed_all(alone, typed, whole_body.data(), whole_body.size(), 0, true);
        finish(alone, typed, 0);
        expected.insert(expected.end(), typed.begin(), typed.end());
    }
    expected.push_back('z');
    if (keys != expected) fail("a stalled control string did not give its opener's Alt key and its body as typed");
}

// The input's bytes as the parameters of a CSI (parameter and intermediate bytes, but no "$",
// which after parameters ends rxvt's Shift keys) or SS3 (digits and ';') sequence longer than
// the limit, then a final byte; fed in the input's chunks, each gap inside the timeout.
void check_long_sequence(const std::vector<Chunk>& chunks, std::size_t total) {
    if (total == 0) return;
    const std::uint8_t first = chunks.front().bytes[0];
    const bool ss3 = (first & 1u) != 0;
    std::vector<std::uint8_t> bytes = {keys::escape, static_cast<std::uint8_t>(ss3 ? 'O' : '[')};
    while (bytes.size() <= KeyDecoder::sequence_limit_bytes) {
        for (const Chunk& chunk : chunks) {
            for (std::size_t i = 0; i < chunk.count; ++i) {
                const std::uint8_t b = chunk.bytes[i];
                if (ss3)
                    bytes.push_back(b % 11 == 10 ? ';' : static_cast<std::uint8_t>('0' + b % 11));
                else if ((b & 0x80u) == 0)
                    bytes.push_back(static_cast<std::uint8_t>(0x30 + b % 16));
                else
                    bytes.push_back(b % 16 == 4 ? ' ' : static_cast<std::uint8_t>(0x20 + b % 16));
            }
        }
    }
    // A final byte; for CSI not the "M" of an old-style mouse report (three raw bytes follow).
    std::uint8_t final_byte = static_cast<std::uint8_t>(0x40 + first % 63);
    if (!ss3 && final_byte == 'M') final_byte = 'A';
    bytes.push_back(final_byte);
    bytes.push_back('z');
    KeyDecoder decoder(timeout_us);
    std::vector<std::uint8_t> keys;
    std::uint64_t now = 0;
    std::size_t offset = 0;
    for (std::size_t c = 0; offset < bytes.size(); ++c) {
        const std::size_t piece =
            std::min(std::max<std::size_t>(chunks[c % chunks.size()].count, 1), bytes.size() - offset);
        feed_all(decoder, keys, bytes.data() + offset, piece, now, false);
        offset += piece;
        now += timeout_us - 1;
    }
    finish(decoder, keys, now);
    if (keys != std::vector<std::uint8_t>{'z'})
        fail("a sequence past the limit gave a key, or the key after it was lost");
}

// The input's chunks after the start of a reply, the decoder told to look for its rest until
// `late_until_us` (inside the input's times or past them, by its gaps).
constexpr std::uint64_t late_until_us = 500'000;

std::vector<std::uint8_t> after_cut_reply(const std::vector<Chunk>& chunks, bool one_byte_a_time) {
    static constexpr const char* starts[] = {"\x1b[",
                                             "\x1b[?",
                                             "\x1b[?2026;",
                                             "\x1b[?64;1;2",
                                             "\x1b]",
                                             "\x1b]4;0;rgb:2e2e/34",
                                             "\x1b]4;0;rgb:0000/0000/0000\x1b"};
    const char* start = starts[chunks.front().bytes[0] % std::size(starts)];
    KeyDecoder decoder(timeout_us);
    std::vector<std::uint8_t> keys;
    decoder.feed(reinterpret_cast<const std::uint8_t*>(start), std::char_traits<char>::length(start), 0);
    decoder.continue_reply(late_until_us);
    std::uint64_t now = 0;
    for (const Chunk& chunk : chunks) {
        now = chunk.at_us;
        for (int r = 0; r < chunk.repeats; ++r) {
            const std::uint8_t* bytes = chunk.bytes;
            std::size_t count = chunk.count;
            while (count > 0) {
                const std::size_t piece = one_byte_a_time ? 1 : count;
                const std::size_t taken = decoder.feed(bytes, piece, now);
                const std::uint64_t deadline = decoder.deadline_us();
                if (deadline != 0 && (deadline <= now || deadline > std::max(now + longest_wait_us, late_until_us)))
                    fail("after a cut reply, a deadline past the time given for its rest");
                bytes += taken;
                count -= taken;
                take(decoder, keys);
            }
        }
    }
    finish(decoder, keys, std::max(now, late_until_us));
    check_recovers(decoder, std::max(now, late_until_us) + 10 * timeout_us);
    return keys;
}

void check_late_reply(const std::vector<Chunk>& chunks, std::size_t total) {
    if (total == 0) return;
    const std::vector<std::uint8_t> keys = after_cut_reply(chunks, false);
    check_keys(keys);
    if (after_cut_reply(chunks, true) != keys) fail("after a cut reply, the keys depend on how the bytes were split");
}

int run_one(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint64_t gaps_us[7] = {0, 1, 1'000, timeout_us - 1, timeout_us, window_us - 1, 1'000'000};
    std::vector<Chunk> chunks;
    bool gaps_below_timeout = true;
    std::uint64_t now = 0;
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t control = data[i++];
        const std::size_t count = std::min<std::size_t>((control & 0x0Fu) + 1u, size - i);
        const unsigned gap_code = (control >> 4) & 7u;
        const bool flood = gap_code == 7;
        const std::uint64_t gap = flood ? timeout_us : gaps_us[gap_code];
        if (gap >= timeout_us) gaps_below_timeout = false;
        now += gap;
        chunks.push_back(Chunk{now, data + i, count, flood ? flood_repeats : 1, (control & 0x80u) != 0});
        i += count;
    }
    const std::vector<std::uint8_t> chunked = as_chunked(chunks);
    check_keys(chunked);
    if (byte_by_byte(chunks) != chunked) fail("the keys depend on how the bytes were split");
    if (gaps_below_timeout && all_at_once(chunks) != chunked) fail("the keys depend on gaps shorter than the timeout");
    std::size_t total = 0;
    for (const Chunk& chunk : chunks) total += chunk.count;
    check_control_string(chunks, total, false);
    check_control_string(chunks, total, true);
    check_long_sequence(chunks, total);
    check_late_reply(chunks, total);
    return 0;
}

}  // namespace
}  // namespace telvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return telvo::run_one(data, size); }
