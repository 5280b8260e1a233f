// The terminal host's signals: which it takes and how each is handled, the handlers (which only
// record, but for a crash), and what the main flow does with what they recorded.
#include "host/terminal/terminal_signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "host/terminal/terminal_host.hpp"

namespace telvo {

namespace {

// The host the handlers act for: the one that has taken its terminal.
std::atomic<TerminalHost*> running_host{nullptr};
static_assert(std::atomic<TerminalHost*>::is_always_lock_free, "the signal handlers read the host without a lock");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the signal handlers need a lock-free mask");
static_assert(std::atomic<bool>::is_always_lock_free, "the crash handler reads the taken flags without a lock");
static_assert(std::atomic<const StepBytes*>::is_always_lock_free, "the crash handler reads the steps without a lock");

// The signals are sorted by one rule over the whole range, 1 to NSIG - 1, the real-time ones
// included: every signal ends the process by default except those whose default is to be
// ignored (SIGCHLD, SIGURG, SIGWINCH), to continue (SIGCONT) or to stop (SIGSTOP, SIGTSTP,
// SIGTTIN, SIGTTOU). Of those that end it, SIGKILL cannot be caught, and SIGPIPE and SIGXFSZ are
// ignored (so that the write that caused them fails with an error); the rest are of two kinds.
// Those raised by the instruction that faulted (a breakpoint, a bad system call among them)
// cannot return to it: the handler gives the terminal back itself and dies at once. All others
// (sent from outside, or by the kernel for something that has passed: a timer, the CPU time
// limit, a ready descriptor) are recorded, and the main flow ends the program in its next wait.
// The numbers the C library keeps for itself (between SIGSYS and SIGRTMIN) are refused by
// sigaction, and stay the library's.
constexpr bool default_ends_process(int signal_number) {
    switch (signal_number) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return false;
    default: return signal_number > 0 && signal_number < NSIG;
    }
}
constexpr bool is_crash_signal(int signal_number) {
    switch (signal_number) {
    case SIGSEGV:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS: return true;
    default: return false;
    }
}
constexpr bool is_ending_signal(int signal_number) {
    return default_ends_process(signal_number) && !is_crash_signal(signal_number) && signal_number != SIGKILL &&
           signal_number != SIGPIPE && signal_number != SIGXFSZ;
}
constexpr bool is_event_signal(int signal_number) {
    return signal_number == SIGWINCH || signal_number == SIGTSTP || signal_number == SIGCONT;
}
constexpr bool is_handled_signal(int signal_number) {
    return is_ending_signal(signal_number) || is_crash_signal(signal_number) || is_event_signal(signal_number);
}
// The handlers found when the host took the signals, by number, put back when it lets them go.
struct sigaction found_actions[NSIG];
bool found_action_saved[NSIG];

void set_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void block_terminal_stops(sigset_t& previous) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &only, &previous);
}

bool TerminalHost::take_signals() {
    if (signals_taken_) return true;
    TerminalHost* none = nullptr;
    if (!running_host.compare_exchange_strong(none, this)) return false;
    signals_taken_ = true;
    main_thread_ = std::this_thread::get_id();
    for (int s = 1; s < NSIG; ++s) {
        found_action_saved[s] = is_handled_signal(s) && ::sigaction(s, nullptr, &found_actions[s]) == 0;
        if (!found_action_saved[s]) continue;
        if (is_crash_signal(s))
            set_handler(s, give_back_after_crash, static_cast<int>(SA_RESETHAND | SA_NODEFER));
        else
            set_handler(s, record_signal, SA_RESTART);
    }
    return true;
}

void TerminalHost::give_signals_back() {
    if (!signals_taken_) return;
    for (int s = 1; s < NSIG; ++s)
        if (found_action_saved[s]) ::sigaction(s, &found_actions[s], nullptr);
    running_host.store(nullptr);
    signals_taken_ = false;
}

void TerminalHost::wake_main_flow() {
    const char byte = 1;
    // A full pipe already holds a wake-up; the byte is not needed then.
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe_[1], &byte, 1);
}

void TerminalHost::record_signal(int signal_number) {
    const int saved_errno = errno;
    TerminalHost* host = running_host.load();
    if (host != nullptr) {
        if (signal_number == SIGCONT) host->continued_count_.fetch_add(1);
        if (signal_number == SIGTSTP) host->continued_at_stop_request_.store(host->continued_count_.load());
        host->pending_signals_.fetch_or(signal_bit(signal_number));
        host->wake_main_flow();
    }
    errno = saved_errno;
}

void TerminalHost::give_back_after_crash(int signal_number) {
    // First, before a write to the terminal that could block: no half-written application left.
    posix_remove_file_in_progress();
    sigset_t previous;
    block_terminal_stops(previous);
    const TerminalHost* host = running_host.load();
    if (host != nullptr) {
        if (host->screen_taken_.load()) {
            const StepBytes* reverse = host->give_back_bytes_.load();
            [[maybe_unused]] const ssize_t n = ::write(host->out_fd_, reverse->bytes, reverse->length);
        }
        if (host->mode_taken_.load()) ::tcsetattr(host->in_fd_, TCSAFLUSH, &host->found_mode_);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void TerminalHost::give_back_at_exit() {
    if (TerminalHost* host = running_host.load()) host->give_back();
}

void TerminalHost::end_by_signal(int signal_number) {
    tick_.stop();
    give_back();
    if (end_hook_ != nullptr) end_hook_(128 + signal_number);
    // Dying of the same signal tells the parent what happened (the shell shows 128 + signal).
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);
}

void TerminalHost::end_session(SessionEnd why, int signal_number) {
    // The process's own terminal: it dies of the signal, as the shell expects of a program.
    if (policy_ == nullptr) end_by_signal(signal_number);
    const std::uint64_t idle_limit_us = [this] {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        return limits_.idle_limit_us();
    }();
    const SessionEnding ending = policy_->ending(why, signal_number, idle_limit_us);
    tick_.stop();
    give_back();
    if (!ending.line.empty() && why != SessionEnd::hung_up && !background_.load()) {
        const std::string line = "\r\n" + ending.line + "\r\n";
        write_all(line.data(), line.size());
    }
    if (end_hook_ != nullptr) end_hook_(ending.status);
    std::exit(ending.status);
}

void TerminalHost::suspend() {
    give_back();
    // A program started by a script stops after the shell has already seen the script stop, so
    // a quick fg may come before this point; stopping now would wait for a second fg that the
    // shell never sends.
    if (continued_count_.load() == continued_at_stop_request_.load()) {
        set_handler(SIGTSTP, SIG_DFL, 0);
        ::raise(SIGTSTP);  // stops here until fg or bg (SIGCONT)
        set_handler(SIGTSTP, record_signal, SA_RESTART);
    }
    // The user may have changed the terminal's mode while the program was stopped: that is the
    // mode to give back from now on. After bg, it waits for fg.
    pending_signals_.fetch_and(~signal_bit(SIGCONT));
    take_again_if_foreground();
}

// Acts on what the signal handlers recorded. Main flow only.
void TerminalHost::act_on_signals() {
    char drain[64];
    while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {}
    const SignalMask events = pending_signals_.exchange(0);
    for (int s = 1; s < NSIG; ++s) {
        if (!is_ending_signal(s) || (events & signal_bit(s)) == 0) continue;
        end_session(s == SIGINT   ? SessionEnd::interrupted
                    : s == SIGHUP ? SessionEnd::hung_up
                                  : SessionEnd::signalled,
                    s);
    }
    if ((events & signal_bit(SIGTSTP)) != 0) {
        suspend();
    } else if ((events & signal_bit(SIGCONT)) != 0) {
        take_again_if_foreground();  // stopped by something else than Ctrl-Z: kill -STOP, a debugger
    }
    if ((events & signal_bit(SIGWINCH)) != 0) query_size();
    if ((events & (signal_bit(SIGTSTP) | signal_bit(SIGWINCH) | signal_bit(SIGCONT))) != 0) repaint_needed_ = true;
}

}  // namespace telvo
