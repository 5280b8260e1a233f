// The plain conversation's channel over file descriptors: standard input and output, or a
// socket twice.
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

#include "host/posix/clock.hpp"
#include "plain/plain.hpp"

namespace telvo::plain {

int DescriptorChannel::read_byte() {
    while (next_ == have_) {
        if (idle_limit_us_ != 0) {
            const std::uint64_t deadline_us = monotonic_clock_us() + idle_limit_us_;
            for (;;) {
                const std::uint64_t now = monotonic_clock_us();
                if (now >= deadline_us) return hung_up;
                pollfd fd{in_fd_, POLLIN, 0};
                const std::uint64_t left_ms = (deadline_us - now + 999) / 1000;
                const int ready = ::poll(&fd, 1, left_ms > 60'000 ? 60'000 : static_cast<int>(left_ms));
                if (ready > 0) break;
                if (ready < 0 && errno != EINTR) return hung_up;
            }
        }
        const ssize_t got = ::read(in_fd_, buffer_, sizeof buffer_);
        if (got == 0) return end_of_input;
        if (got < 0) {
            if (errno == EINTR) continue;
            // A terminal that hung up reads as EIO; a reset socket as ECONNRESET.
            return hung_up;
        }
        have_ = static_cast<std::size_t>(got);
        next_ = 0;
    }
    return buffer_[next_++];
}

bool DescriptorChannel::write(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(out_fd_, bytes, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace telvo::plain
