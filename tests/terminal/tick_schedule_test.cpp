// The tick's timing on made-up times: the PC timer's period to the nanosecond, late ticks caught
// up on their own times, and a long stall starting the ticks afresh; then the thread itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/posix/clock.hpp"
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

// A host whose main flow waits a frame at a time runs the ticks in those waits, never before their
// time and one at a time; while it does not wait, the thread runs them.
struct TickRun {
    pid_t thread;
    std::uint64_t at_ns;
};
TickRun tick_runs[64];
std::atomic<int> tick_run_count{0};
std::atomic<bool> in_tick{false};
std::atomic<int> overlapping_ticks{0};
void recording_hook() {
    if (in_tick.exchange(true)) overlapping_ticks.fetch_add(1);
    const int n = tick_run_count.load();
    if (n < 64) tick_runs[n] = TickRun{::gettid(), monotonic_clock_ns()};
    tick_run_count.store(n + 1);
    in_tick.store(false);
}

TEST(TickThreadTest, AHelpingMainFlowRunsTheTicksInItsWaitsAndTheThreadStepsInWhileItIsBusy) {
    TickThread tick(TickThread::MainFlow::helps);
    tick.prepare();
    tick_run_count.store(0);
    overlapping_ticks.store(0);
    EXPECT_EQ(tick.wait_ns_for_ticks(-1), -1) << "no tick yet: a wait keeps its length";
    const std::uint64_t before_start = monotonic_clock_ns();
    tick.start(recording_hook);
    // A wait of no limit, or of ten seconds, ends at the next tick's time.
    const std::int64_t cut = tick.wait_ns_for_ticks(-1);
    EXPECT_GE(cut, 0);
    EXPECT_LE(cut, static_cast<std::int64_t>(period_ns));
    const std::int64_t long_wait = tick.wait_ns_for_ticks(10'000'000'000);
    EXPECT_GE(long_wait, 0);
    EXPECT_LE(long_wait, cut);
    // Six ticks' worth of 14 ms frames.
    const std::uint64_t frames_end = before_start + 6 * period_ns + period_ns / 2;
    while (monotonic_clock_ns() < frames_end) {
        const std::int64_t wait = tick.wait_ns_for_ticks(14'286'000);
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        tick.run_due_ticks();
    }
    const int in_frames = tick_run_count.load();
    // Busy for six ticks' worth, then waiting again.
    std::this_thread::sleep_for(std::chrono::nanoseconds(6 * period_ns));
    const int while_busy = tick_run_count.load() - in_frames;
    tick.stop();
    const int total = tick_run_count.load();
    ASSERT_LE(total, 64);
    EXPECT_EQ(in_frames, 6) << "one tick a period while the main flow waited";
    EXPECT_GE(while_busy, 5) << "the thread kept ticking while the main flow was busy";
    int on_main = 0;
    for (int k = 0; k < total; ++k) {
        // Tick k + 1 falls (k + 1) periods after the start, which came after before_start.
        EXPECT_GE(tick_runs[k].at_ns, before_start + static_cast<std::uint64_t>(k + 1) * period_ns) << "tick " << k + 1 << " early";
        if (tick_runs[k].thread == ::gettid()) ++on_main;
    }
    EXPECT_EQ(on_main, in_frames) << "the ticks in the waits on the main flow, the others on the thread";
    EXPECT_EQ(overlapping_ticks.load(), 0);
    EXPECT_EQ(tick.wait_ns_for_ticks(5), 5) << "stopped: a wait keeps its length";
}

}  // namespace
}  // namespace telvo
