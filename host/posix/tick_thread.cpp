// The tick thread. Its waits are on the steady clock, which is the hosts' monotonic clock, to the
// nanosecond of each tick's time.
#include "host/posix/tick_thread.hpp"

#include <pthread.h>

#include <chrono>
#include <csignal>

#include "host/posix/clock.hpp"

namespace telvo {

namespace {

// The signals a crash raises stay with the thread that crashed; every other one belongs to the
// main flow, which acts on it in its waits.
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

}  // namespace

std::uint64_t TickSchedule::next_ns(std::uint64_t now_ns) {
    ++k_;
    if (now_ns > start_ns_ + tick_offset_ns(k_ + 1)) {
        start_ns_ = now_ns;
        k_ = 1;
    }
    return start_ns_ + tick_offset_ns(k_);
}

void TickThread::prepare() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) return;
    quitting_ = false;
    thread_ = std::thread(&TickThread::run, this);
}

void TickThread::start(TickHook hook) {
    prepare();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (hook_ != nullptr) return;
    hook_ = hook;
    ++started_;
    wake_.notify_all();
}

void TickThread::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    hook_ = nullptr;
    wake_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) return;  // the hook stopping its own tick
    wake_.wait(lock, [this] { return !in_hook_; });
}

void TickThread::quit() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        hook_ = nullptr;
        quitting_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TickThread::run() {
    sigset_t all;
    sigfillset(&all);
    for (int s : crash_signals) sigdelset(&all, s);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "telvo-tick");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quitting_ || hook_ != nullptr; });
        if (quitting_) return;
        const std::uint64_t run = started_;
        const auto stopped = [this, run] { return quitting_ || hook_ == nullptr || started_ != run; };
        TickSchedule schedule(monotonic_clock_ns());
        for (;;) {
            const std::chrono::steady_clock::time_point due{
                std::chrono::nanoseconds(static_cast<std::int64_t>(schedule.next_ns(monotonic_clock_ns())))};
            if (wake_.wait_until(lock, due, stopped)) break;
            const TickHook hook = hook_;
            in_hook_ = true;
            lock.unlock();
            hook();
            lock.lock();
            in_hook_ = false;
            wake_.notify_all();
        }
    }
}

}  // namespace telvo
