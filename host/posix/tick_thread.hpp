// The hosts' periodic tick: a thread that calls the console's hook at the PC timer's rate. The
// times of the ticks are worked out by TickSchedule, apart from the thread, so that the rule can
// be checked on made-up times.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "console/host_side.hpp"

namespace telvo {

// When each tick falls. Tick k falls at its exact time after the start, however long the hooks
// run: a tick that is late by less than a period runs at once and the next keeps its own time,
// so the ticks catch up. Late by more than a whole period (the program was stopped by Ctrl-Z,
// say), the ticks start afresh from then rather than catch up in a burst.
class TickSchedule {
public:
    explicit TickSchedule(std::uint64_t start_ns) : start_ns_(start_ns) {}

    // The time the next tick is due, asked at `now_ns` (before the first tick, then each time
    // the hook has returned).
    std::uint64_t next_ns(std::uint64_t now_ns);

private:
    std::uint64_t start_ns_;
    std::uint64_t k_ = 0;  // the tick last handed out
};

// The thread is made once (by prepare, or the first start) and waits parked between a stop and
// the next start: making a thread allocates, and a host that allocates nothing after start-up
// prepares it there. Its times are those of monotonic_clock_ns (host/posix/clock.hpp).
class TickThread {
public:
    TickThread() = default;
    ~TickThread() { quit(); }
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

    // Makes the thread, parked, where it is not made yet.
    void prepare();
    // Starts calling `hook`, the first tick one period from now; does nothing while it runs
    // already.
    void start(TickHook hook);
    // The hook is not called after this returns (a call in progress has ended); the thread
    // stays, parked.
    void stop();
    // Stops and ends the thread (joined, unless called on it).
    void quit();

private:
    void run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    TickHook hook_ = nullptr;  // while ticking; null while parked
    std::uint64_t started_ = 0;  // counts the starts: a new start begins a new schedule
    bool in_hook_ = false;
    bool quitting_ = false;
};

}  // namespace telvo
