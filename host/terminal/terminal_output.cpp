// Writing to the terminal: every byte through the transport, waiting where it takes no more for
// now; where it fails, the terminal is taken as gone (and, where the transport says so, the
// program ends as on a hang-up at its next wait).
#include <poll.h>

#include <cerrno>
#include <csignal>

#include "host/terminal/terminal_host.hpp"
#include "host/terminal/terminal_signals.hpp"

namespace telvo {

void TerminalHost::write_all(const char* bytes, std::size_t count) {
    while (count > 0 && !output_lost_) {
        const ssize_t n = transport_->write(bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd writable{out_fd_, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        } else {
            output_lost_ = true;  // the terminal has gone; nothing more can be shown
            if (transport_->write_failure_hangs_up()) {
                pending_signals_.fetch_or(signal_bit(SIGHUP));
                wake_main_flow();
            }
        }
    }
}

}  // namespace telvo
