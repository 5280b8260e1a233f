// When a session ends of itself: no key for the idle limit or output not drained for the stall's
// bound (each as a hang-up ends it), or the session's time run out (as Ctrl-C ends it;
// session_policy.hpp). The waits end no later than the
// next time a limit acts, and the main flow ends the program there.
#include <csignal>

#include "host/terminal/terminal_host.hpp"

namespace telvo {

namespace {
// The earlier of two deadlines, 0 standing for none.
std::uint64_t earliest(std::uint64_t a, std::uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}
}  // namespace

void TerminalHost::set_idle_limit_us(std::uint64_t limit_us) {
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    limits_.set_idle_limit_us(limit_us, clock_());
}

std::uint64_t TerminalHost::next_limit_us(std::uint64_t wait_until_us) {
    std::uint64_t idle_end = 0;
    {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        idle_end = limits_.deadline_us();
    }
    const std::uint64_t time_event = policy_ != nullptr ? policy_->next_time_event_us() : 0;
    return earliest(earliest(earliest(wait_until_us, idle_end), time_event), stall_deadline_us());
}

bool TerminalHost::end_if_a_limit_passed() {
    bool idle = false;
    {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        idle = limits_.passed(clock_());
    }
    if (idle) end_by_signal(SIGHUP);  // as the terminal's hang-up ends the program
    // Output not drained for the stall's bound: the terminal is taken as gone, as on a hang-up.
    if (const std::uint64_t stall_end = stall_deadline_us(); stall_end != 0 && clock_() >= stall_end)
        end_by_signal(SIGHUP);
    if (policy_ == nullptr) return false;
    const std::uint64_t now = clock_();
    if (policy_->time_is_up(now)) end_by_signal(SIGINT);  // as Ctrl-C does
    const std::uint64_t time_event = policy_->next_time_event_us();
    return time_event != 0 && now >= time_event;
}

}  // namespace telvo
