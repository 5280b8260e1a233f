// The terminal host's input pump: the bytes of the keyboard read ahead of the key decoder and fed
// to it as it makes room.
//
// The terminal's own input queue is small, and while it is full the keys typed after a long paste
// (Ctrl-C among them: the terminal turns it into SIGINT only once it has taken it in) cannot reach
// the program at all. So the terminal is read whenever it has input, always: a paste up to the
// read-ahead's size (256 KiB, far beyond any form's fields, so a paste into a form lands whole)
// waits here for the decoder, and what comes while the read-ahead is full is dropped and counted,
// never left in the terminal's queue in front of the keys that follow it.
//
// The decoder times a lone Escape from the byte's arrival. Bytes that wait in the read-ahead for
// room in the decoder are fed with the time they were read, and the decoder's clock is moved on to
// the present only once the read-ahead is empty: the rest of a sequence that had already arrived
// never turns its Escape into a key of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/terminal/key_decoder.hpp"
#include "host/terminal/transport.hpp"

namespace telvo {

class InputPump {
public:
    static constexpr std::size_t read_ahead_capacity = 256 * 1024;

    using Clock = std::uint64_t (*)();  // monotonic microseconds

    // Keys read from a terminal descriptor as it is.
    InputPump(int fd, std::uint64_t escape_timeout_us, Clock clock);
    // Keys read through a transport (which outlives the pump).
    InputPump(Transport& transport, std::uint64_t escape_timeout_us, Clock clock);

    enum class Result { nothing_read, read_some, hung_up };
    // Moves the bytes waiting on the keyboard into the read-ahead and on into the decoder, without
    // waiting. One thread at a time (the host holds a lock around it and the decoder).
    Result pump();

    KeyDecoder& decoder() { return decoder_; }
    // The bytes read while the read-ahead was full, and so dropped, since the start. Called under
    // the same lock as pump().
    std::uint64_t dropped_bytes() const { return dropped_total_; }
    // The keyboard has hung up (read gave 0 or an error): nothing more is read from it. Any thread.
    bool hung_up() const { return hung_up_.load(); }

private:
    void feed_decoder();

    std::unique_ptr<Transport> own_transport_;  // the descriptor's, when given one
    Transport* transport_;
    Clock clock_;
    KeyDecoder decoder_;
    std::unique_ptr<std::uint8_t[]> read_ahead_;
    std::array<std::uint8_t, 4096> discard_{};  // where the bytes that do not fit are read to
    std::size_t head_ = 0;  // the oldest byte
    std::size_t count_ = 0;
    std::atomic<bool> hung_up_{false};

    // When the bytes in the read-ahead arrived: each read's last byte, counted from the first
    // byte ever read, and its time. A read that finds the ring full joins the newest entry.
    struct Arrival {
        std::uint64_t end;
        std::uint64_t at_us;
    };
    static constexpr std::size_t arrival_capacity = 64;
    std::array<Arrival, arrival_capacity> arrivals_{};
    std::size_t arrivals_head_ = 0;
    std::size_t arrivals_count_ = 0;
    std::uint64_t read_total_ = 0;
    std::uint64_t fed_total_ = 0;
    std::uint64_t dropped_total_ = 0;
};

}  // namespace telvo
