// Feeds arbitrary terminal bytes to the key decoder, split at arbitrary points and with arbitrary
// gaps, and aborts when it breaks what the terminal host relies on:
// - the key queue never holds more than its capacity, feed() takes exactly as many bytes as
//   space_bytes() allowed (so it always makes progress once keys are taken), and a pending
//   sequence always has a deadline ahead of the clock, no later than one timeout away;
// - every key is a value read_key may give: 1-255, or 0 followed by a scan code the decoder
//   produces, both already queued when the 0 is taken;
// - the keys do not depend on how the bytes were split: the same bytes at the same times, fed
//   one at a time with every key taken at once, decode to the same keys (so nothing was lost to
//   a full queue either), and when no gap reaches the Escape timeout, so do all the bytes at once.
//
// Input: chunks, each a control byte and then up to 16 bytes for the decoder.
//   bits 0-3: how many bytes follow, less one;
//   bits 4-6: the gap before they arrive: 0, 1 us, 1 ms, just under, at or just over the Escape
//             timeout, 1 s; or (7) the timeout, and the chunk sent 300 times over: a flood, which
//             may meet a queue filled by what timed out;
//   bit 7:    the reader takes every key after the chunk (else keys pile up in the queue, and
//             are taken only when feed() refuses bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/keys.hpp"
#include "host/terminal/key_decoder.hpp"

namespace telvo {
namespace {

constexpr std::uint64_t timeout_us = 50'000;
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
    if (n == 0) n = decoder.keys_queued();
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
    if (decoder.keys_queued() > KeyDecoder::queue_capacity) fail("the queue holds more than its capacity");
    const std::uint64_t deadline = decoder.deadline_us();
    if (deadline != 0 && (deadline <= now_us || deadline > now_us + timeout_us))
        fail("a pending sequence has a deadline not within one timeout ahead");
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
            if (taken == 0 && decoder.keys_queued() == 0) fail("feed() took nothing with the queue empty");
            take(decoder, keys, decoder.keys_queued() / 2 + 1);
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

std::vector<std::uint8_t> as_chunked(const std::vector<Chunk>& chunks) {
    KeyDecoder decoder(timeout_us);
    std::vector<std::uint8_t> keys;
    std::uint64_t now = 0;
    for (const Chunk& chunk : chunks) {
        now = chunk.at_us;
        for (int r = 0; r < chunk.repeats; ++r) feed_all(decoder, keys, chunk.bytes, chunk.count, now, false);
        if (chunk.take_all) take(decoder, keys);
    }
    return finish(decoder, keys, now);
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

int run_one(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint64_t gaps_us[7] = {0, 1, 1'000, timeout_us - 1, timeout_us, timeout_us + 1, 1'000'000};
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
    return 0;
}

}  // namespace
}  // namespace telvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return telvo::run_one(data, size); }
