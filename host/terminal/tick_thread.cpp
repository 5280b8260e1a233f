// The tick thread. Its waits are on the steady clock, to the nanosecond of each tick's time.
#include "host/terminal/tick_thread.hpp"

#include <pthread.h>

#include <chrono>
#include <csignal>

namespace telvo {

namespace {

// The signals a crash raises stay with the thread that crashed; every other one belongs to the
// main flow, which acts on it in its waits.
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

std::uint64_t TickSchedule::next_ns(std::uint64_t now_ns) {
    ++k_;
    if (now_ns > start_ns_ + tick_offset_ns(k_ + 1)) {
        start_ns_ = now_ns;
        k_ = 1;
    }
    return start_ns_ + tick_offset_ns(k_);
}

void TickThread::start(TickHook hook) {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread(&TickThread::run, this, hook);
}

void TickThread::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TickThread::run(TickHook hook) {
    sigset_t all;
    sigfillset(&all);
    for (int s : crash_signals) sigdelset(&all, s);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    TickSchedule schedule(steady_ns());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const std::chrono::steady_clock::time_point due{
            std::chrono::nanoseconds(static_cast<std::int64_t>(schedule.next_ns(steady_ns())))};
        if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
        lock.unlock();
        hook();
        lock.lock();
    }
}

}  // namespace telvo
