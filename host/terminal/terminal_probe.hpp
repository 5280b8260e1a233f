// What the tests and the benchmarks see inside the terminal host and its key decoder, apart from
// the program's own API (terminal_host.hpp, key_decoder.hpp). The program never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/terminal/key_decoder.hpp"
#include "host/terminal/terminal_host.hpp"

namespace telvo {

class TerminalProbe {
public:
    // The keyboard bytes dropped so far because the read-ahead was full (a paste far beyond it).
    static std::uint64_t dropped_input_bytes(TerminalHost& host) {
        const std::lock_guard<std::mutex> lock(host.pump_mutex_);
        return host.pump_.dropped_bytes();
    }
    // The bound on output that has not drained, shortened for a test (one real test keeps it).
    static void set_stall_limit_us(TerminalHost& host, std::uint64_t limit_us) { host.stall_limit_us_ = limit_us; }
    // The key values waiting in the decoder's queue.
    static std::size_t keys_queued(const KeyDecoder& decoder) { return decoder.queued_; }
    // The same for the host's decoder, as its waits have left it (nothing is read here).
    static std::size_t keys_queued(TerminalHost& host) {
        const std::lock_guard<std::mutex> lock(host.pump_mutex_);
        return host.pump_.decoder().queued_;
    }
};

}  // namespace telvo
