// The tick's timing on made-up times: the PC timer's period to the nanosecond, late ticks caught
// up on their own times, and a long stall starting the ticks afresh; then the thread itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/posix/tick_thread.hpp"

namespace telvo {
namespace {

constexpr std::uint64_t start_ns = 7'000'000'000;
// 65,536 / 1,193,182 s: one period, and the times of later ticks, worked out apart from the code.
constexpr std::uint64_t period_ns = 54'925'401;

TEST(TickScheduleTest, EachTickFallsAtItsExactTimeOnThePcTimersRate) {
    struct Due {
        std::uint64_t tick;
        std::uint64_t after_start_ns;
    };
    const Due dues[] = {{1, 54'925'401},   {2, 109'850'802},       {3, 164'776'203},
                        {18, 988'657'220}, {1000, 54'925'401'154}, {1'000'000, 54'925'401'154'224}};
    TickSchedule schedule(start_ns);
    std::uint64_t due = schedule.next_ns(start_ns);
    for (std::uint64_t tick = 1; tick <= 1'000'000; ++tick) {
        for (const Due& d : dues) {
            if (d.tick != tick) continue;
            EXPECT_EQ(due - start_ns, d.after_start_ns) << "tick " << tick;
        }
        due = schedule.next_ns(due);  // each hook returns at once
    }
}

TEST(TickScheduleTest, ATickRunLateCatchesUpAndTheNextKeepsItsTime) {
    // The hook of tick 3 returns 0.9 or 1.5 periods late: the missed ticks run at once, on
    // their own times, and the schedule goes on as if nothing had happened.
    for (const std::uint64_t late_ns : {period_ns * 9 / 10, period_ns * 3 / 2}) {
        SCOPED_TRACE(late_ns);
        TickSchedule schedule(start_ns);
        std::uint64_t due = schedule.next_ns(start_ns);
        due = schedule.next_ns(due);
        due = schedule.next_ns(due);
        ASSERT_EQ(due, start_ns + 164'776'203);
        const std::uint64_t now = due + late_ns;
        EXPECT_EQ(schedule.next_ns(now), start_ns + 219'701'604) << "tick 4 on its own time, already past";
        EXPECT_EQ(schedule.next_ns(now), start_ns + 274'627'005) << "tick 5 on its own time";
    }
}

TEST(TickScheduleTest, AStallOfMoreThanAPeriodStartsTheTicksAfreshInsteadOfInABurst) {
    // Stopped by Ctrl-Z for a second after tick 2: the next tick falls one period after the
    // resume, and the following ones count from there.
    TickSchedule schedule(start_ns);
    std::uint64_t due = schedule.next_ns(start_ns);
    due = schedule.next_ns(due);
    const std::uint64_t resumed = due + 1'000'000'000;
    EXPECT_EQ(schedule.next_ns(resumed), resumed + 54'925'401);
    EXPECT_EQ(schedule.next_ns(resumed + 54'925'401), resumed + 109'850'802);
}

std::atomic<int> hook_calls{0};
void count_hook() { hook_calls.fetch_add(1); }

TEST(TickThreadTest, TheHookRunsUntilStopAndNotAfter) {
    TickThread tick;
    hook_calls.store(0);
    tick.start(count_hook);
    tick.start(count_hook);  // running already: no second thread
    while (hook_calls.load() < 3) std::this_thread::yield();
    tick.stop();
    const int at_stop = hook_calls.load();
    tick.stop();
    EXPECT_EQ(hook_calls.load(), at_stop);
    tick.start(count_hook);  // and it starts again after a stop
    while (hook_calls.load() < at_stop + 1) std::this_thread::yield();
    tick.stop();
}

// Both hosts start and stop the tick at every pulsing wait: the thread is made once and parked
// between runs (a new thread would allocate after start-up), and a stop returns only once a hook
// in progress has returned.
std::atomic<int> slow_calls{0};
std::atomic<bool> in_slow_hook{false};
std::atomic<pid_t> hook_thread{0};  // the kernel's thread id, which a new thread does not reuse soon
void slow_hook() {
    in_slow_hook.store(true);
    hook_thread.store(::gettid());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    slow_calls.fetch_add(1);
    in_slow_hook.store(false);
}

TEST(TickThreadTest, OneThreadParkedBetweenRunsAndAStopWaitsForTheHookInProgress) {
    TickThread tick;
    tick.prepare();
    pid_t first = 0;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const int before = slow_calls.load();
        tick.start(slow_hook);
        while (!in_slow_hook.load()) std::this_thread::yield();
        tick.stop();
        EXPECT_FALSE(in_slow_hook.load()) << "stop returned while the hook ran";
        EXPECT_EQ(slow_calls.load(), before + 1);
        if (run == 0) first = hook_thread.load();
        EXPECT_EQ(hook_thread.load(), first) << "a thread of its own for each run";
    }
    EXPECT_NE(first, ::gettid());
    tick.quit();
}

}  // namespace
}  // namespace telvo
