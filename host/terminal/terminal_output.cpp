// Writing to the terminal without ever waiting on it. What the transport does not take at once
// is pending: the rest of one render (or of the steps, the farewell), sent on in the waits as the
// terminal takes more. While anything is pending no new frame is rendered, so the renderer's
// picture of the terminal stays what the terminal will show once the pending bytes are in; the
// frame drawn once it has drained is a diff against that, which coalesces every change made
// meanwhile. Output that has not drained for output_stall_limit_us ends the program as a hang-up
// does (terminal_limits.cpp); a failed write takes the terminal as gone (and, where the transport
// says so, the program ends as on a hang-up at its next wait).
#include <poll.h>

#include <cerrno>
#include <csignal>

#include "host/terminal/terminal_host.hpp"
#include "host/terminal/terminal_signals.hpp"

namespace telvo {

void TerminalHost::write_all(const char* bytes, std::size_t count) {
    if (output_lost_ || count == 0) return;
    const bool was_pending = output_pending();
    pending_.append(bytes, count);
    send_pending();
    if (!was_pending && output_pending()) stalled_since_us_ = clock_();
}

bool TerminalHost::output_pending() const { return !pending_.empty() || !transport_flushed_; }

void TerminalHost::send_pending() {
    std::size_t sent = 0;
    while (sent < pending_.size() && !output_lost_) {
        const ssize_t n = transport_->write(pending_.data() + sent, pending_.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            lose_output();
        }
    }
    pending_.erase(0, sent);
    transport_flushed_ = output_lost_ || transport_->flush();
    if (output_lost_) pending_.clear();
}

void TerminalHost::lose_output() {
    output_lost_ = true;  // the terminal has gone; nothing more can be shown
    if (transport_->write_failure_hangs_up()) {
        pending_signals_.fetch_or(signal_bit(SIGHUP));
        wake_main_flow();
    }
}

// Sends on what is pending while the terminal takes it: for the bytes of the way out, which are
// worth a short wait. Ends once a second has passed without the terminal taking a byte, or at
// the stall's bound, whichever comes first.
void TerminalHost::drain_output() {
    send_pending();
    std::size_t left = pending_.size();
    std::uint64_t quiet_since_us = clock_();
    while (output_pending() && !output_lost_) {
        const std::uint64_t now = clock_();
        const std::uint64_t stall_end_us = stalled_since_us_ + stall_limit_us_;
        if (now >= stall_end_us || now >= quiet_since_us + way_out_patience_us) return;
        pollfd room{out_fd_, POLLOUT, 0};
        ::poll(&room, 1, 50);
        send_pending();
        if (pending_.size() < left || (pending_.empty() && transport_flushed_)) quiet_since_us = clock_();
        left = pending_.size();
    }
}

std::uint64_t TerminalHost::stall_deadline_us() const {
    if (!output_pending() || output_lost_ || background_.load()) return 0;
    return stalled_since_us_ + stall_limit_us_;
}

}  // namespace telvo
