// The hosts' periodic tick: a thread that calls the console's hook at the PC timer's rate. The
// times of the ticks are worked out by TickSchedule, apart from the thread, so that the rule can
// be checked on made-up times.
#pragma once

#include <atomic>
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
//
// A host whose main flow spends its time in waits of its own can run the ticks there (helped):
// each wait is cut short to a tick's time, or runs a tick that fell due during it when it ends
// within main_flow_leeway_ns of that time, so the ticks share the main flow's wake-ups. The
// thread sleeps on a timer that each tick run pushes back and steps in only when the main flow
// has not run a tick backstop_ns after its time (the main flow is busy, or blocked in a write).
// Either way each tick runs once, in order, never two at once, on TickSchedule's times.
class TickThread {
public:
    enum class MainFlow { does_not_help, helps };
    static constexpr std::uint64_t main_flow_leeway_ns = 16'000'000;  // a display frame and a little
    static constexpr std::uint64_t backstop_ns = 24'000'000;

    explicit TickThread(MainFlow main_flow = MainFlow::does_not_help);
    ~TickThread();
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

    // Makes the thread, parked, where it is not made yet.
    void prepare();
    // Starts calling `hook`, the first tick one period from now; does nothing while it runs
    // already.
    void start(TickHook hook);
    // The hook is not called after this returns (a call in progress has ended, unless it is the
    // caller); the thread stays, parked.
    void stop();
    // Stops and ends the thread (joined, unless called on it).
    void quit();

    // For a helping main flow, around each of its waits. The length to give a wait that would
    // last `wait_ns` (negative: no limit) so that it ends in time for the next tick; then, after
    // it, the ticks that are due run on the caller.
    std::int64_t wait_ns_for_ticks(std::int64_t wait_ns);
    void run_due_ticks();

private:
    void run();
    // With mutex_ held: runs every tick due at the clock's time (the lock let go around each
    // hook) and sets the timer for the next. False when a hook is running elsewhere already.
    bool run_due_locked(std::unique_lock<std::mutex>& lock);
    void arm_timer_locked(std::uint64_t at_ns);

    const bool main_flow_helps_;
    int timer_fd_ = -1;  // the thread's wake-up, at a tick's time (+ backstop_ns when helped)
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    TickHook hook_ = nullptr;  // while ticking; null while parked
    std::atomic<bool> ticking_{false};  // hook_ != nullptr, for the main flow's look without the lock
    std::uint64_t started_ = 0;  // counts the starts: a new start begins a new schedule
    TickSchedule schedule_{0};
    std::uint64_t due_ns_ = 0;  // the next tick's time while ticking
    std::thread::id in_hook_;  // the thread running a hook, none between hooks
    bool quitting_ = false;
};

}  // namespace telvo
