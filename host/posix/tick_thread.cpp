// The tick thread. Its waits are on the steady clock, which is the hosts' monotonic clock, to the
// nanosecond of each tick's time.
#include "host/posix/tick_thread.hpp"

#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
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

TickThread::TickThread(MainFlow main_flow)
    : main_flow_helps_(main_flow == MainFlow::helps), timer_fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {}

TickThread::~TickThread() {
    quit();
    if (timer_fd_ >= 0) ::close(timer_fd_);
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
    const std::uint64_t now = monotonic_clock_ns();
    schedule_ = TickSchedule(now);
    due_ns_ = schedule_.next_ns(now);
    arm_timer_locked(due_ns_ + (main_flow_helps_ ? backstop_ns : 0));
    ticking_.store(true, std::memory_order_release);
    wake_.notify_all();
}

void TickThread::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    hook_ = nullptr;
    ticking_.store(false, std::memory_order_relaxed);
    arm_timer_locked(1);  // the thread, asleep on the timer, parks
    wake_.notify_all();
    if (in_hook_ == std::this_thread::get_id()) return;  // the hook stopping its own tick
    wake_.wait(lock, [this] { return in_hook_ == std::thread::id{}; });
}

void TickThread::quit() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        hook_ = nullptr;
        ticking_.store(false, std::memory_order_relaxed);
        quitting_ = true;
        arm_timer_locked(1);
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::int64_t TickThread::wait_ns_for_ticks(std::int64_t wait_ns) {
    if (!main_flow_helps_ || !ticking_.load(std::memory_order_acquire)) return wait_ns;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (hook_ == nullptr || in_hook_ != std::thread::id{}) return wait_ns;  // the thread has it in hand
    const std::uint64_t now = monotonic_clock_ns();
    const auto left = static_cast<std::int64_t>(due_ns_ > now ? due_ns_ - now : 0);
    // A wait that ends within the leeway after the tick's time runs it then, on its own wake-up.
    if (wait_ns >= 0 && wait_ns <= left + static_cast<std::int64_t>(main_flow_leeway_ns)) return wait_ns;
    return left;
}

void TickThread::run_due_ticks() {
    if (!main_flow_helps_ || !ticking_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    run_due_locked(lock);
}

bool TickThread::run_due_locked(std::unique_lock<std::mutex>& lock) {
    if (in_hook_ != std::thread::id{}) return false;  // the other side is running one
    const std::uint64_t run = started_;
    bool ran = false;
    for (std::uint64_t now = monotonic_clock_ns(); hook_ != nullptr && now >= due_ns_;) {
        const TickHook hook = hook_;
        in_hook_ = std::this_thread::get_id();
        lock.unlock();
        hook();
        lock.lock();
        in_hook_ = std::thread::id{};
        wake_.notify_all();
        if (hook_ == nullptr || started_ != run) return true;  // stopped, or started afresh
        now = monotonic_clock_ns();
        due_ns_ = schedule_.next_ns(now);
        ran = true;
    }
    if (ran) arm_timer_locked(due_ns_ + (main_flow_helps_ ? backstop_ns : 0));
    return true;
}

void TickThread::arm_timer_locked(std::uint64_t at_ns) {
    if (timer_fd_ < 0) return;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(at_ns / 1'000'000'000U);
    when.it_value.tv_nsec = static_cast<long>(at_ns % 1'000'000'000U);
    ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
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
        while (!stopped()) {
            // Due ticks first: the timer's last going-off may have been taken in the run before a
            // restart.
            run_due_locked(lock);
            if (stopped()) break;
            if (timer_fd_ >= 0) {
                // The timer goes off at the next tick's time (plus the backstop), or at once for
                // a stop; a tick run by the main flow has set it later meanwhile.
                lock.unlock();
                std::uint64_t expirations = 0;
                const ssize_t got = ::read(timer_fd_, &expirations, sizeof expirations);
                lock.lock();
                if (got < 0 && errno != EINTR) {
                    ::close(timer_fd_);  // not to be had again: the waits go on the clock alone
                    timer_fd_ = -1;
                }
            } else {
                const std::chrono::steady_clock::time_point due{std::chrono::nanoseconds(
                    static_cast<std::int64_t>(due_ns_ + (main_flow_helps_ ? backstop_ns : 0)))};
                if (wake_.wait_until(lock, due, stopped)) break;
            }
        }
    }
}

}  // namespace telvo
