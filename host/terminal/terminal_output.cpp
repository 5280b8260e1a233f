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

// Writes what the transport takes of `bytes` now: the count taken (all of them once the terminal
// is lost, when nothing is worth keeping).
std::size_t TerminalHost::send_now(const char* bytes, std::size_t count) {
    std::size_t sent = 0;
    while (sent < count && !output_lost_) {
        const ssize_t n = transport_->write(bytes + sent, count - sent);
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
    return output_lost_ ? count : sent;
}

void TerminalHost::write_all(const char* bytes, std::size_t count) {
    if (output_lost_ || count == 0) return;
    const bool was_pending = output_pending();
    if (!was_pending) {
        const std::size_t sent = send_now(bytes, count);
        bytes += sent;
        count -= sent;
        transport_flushed_ = output_lost_ || transport_->flush();
    }
    if (count > 0) pending_.append(bytes, count);
    if (!was_pending && output_pending()) stalled_since_us_ = clock_();
}

// A render's bytes, which stay in the renderer's buffer until its next render: what the terminal
// does not take is kept there rather than copied (no render comes while it is pending).
void TerminalHost::write_frame(std::string_view bytes) {
    if (output_pending() || output_lost_) {
        write_all(bytes.data(), bytes.size());
        return;
    }
    bytes.remove_prefix(send_now(bytes.data(), bytes.size()));
    transport_flushed_ = output_lost_ || transport_->flush();
    pending_frame_ = output_lost_ ? std::string_view{} : bytes;
    if (output_pending()) stalled_since_us_ = clock_();
}

// The rest of a render copied out of the renderer's buffer, before that buffer is used again or
// goes (a farewell, another renderer).
void TerminalHost::keep_pending_frame() {
    if (pending_frame_.empty()) return;
    pending_.insert(0, pending_frame_.data(), pending_frame_.size());
    pending_frame_ = {};
}

void TerminalHost::drop_pending() {
    pending_frame_ = {};
    pending_.clear();
}

std::size_t TerminalHost::pending_bytes() const { return pending_frame_.size() + pending_.size(); }

bool TerminalHost::output_pending() const { return pending_bytes() != 0 || !transport_flushed_; }

void TerminalHost::send_pending() {
    if (!pending_frame_.empty()) pending_frame_.remove_prefix(send_now(pending_frame_.data(), pending_frame_.size()));
    if (pending_frame_.empty() && !pending_.empty()) pending_.erase(0, send_now(pending_.data(), pending_.size()));
    transport_flushed_ = output_lost_ || transport_->flush();
    if (output_lost_) drop_pending();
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
    if (output_stalled_) return;
    std::size_t left = pending_bytes();
    std::uint64_t quiet_since_us = clock_();
    while (output_pending() && !output_lost_) {
        const std::uint64_t now = clock_();
        const std::uint64_t stall_end_us = stalled_since_us_ + stall_limit_us_;
        if (now >= stall_end_us || now >= quiet_since_us + way_out_patience_us) return;
        pollfd room{out_fd_, POLLOUT, 0};
        ::poll(&room, 1, 50);
        send_pending();
        if (pending_bytes() < left || !output_pending()) quiet_since_us = clock_();
        left = pending_bytes();
    }
}

std::uint64_t TerminalHost::stall_deadline_us() const {
    if (!output_pending() || output_lost_ || background_.load()) return 0;
    return stalled_since_us_ + stall_limit_us_;
}

}  // namespace telvo
