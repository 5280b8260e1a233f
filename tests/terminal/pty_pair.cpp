/*
 * Lets a test play the terminal at the master end of a pseudo-terminal, typing keys in and
 * collecting what the program draws. Output gathers in one buffer, which read_once fills and the
 * other readers empty whole, so bytes are handed out once. The master does not block; waiting is
 * done with poll. Failures to open, type or change the terminal become test failures, not
 * exceptions.
 */
#include "pty_pair.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace telvo::testing {

// The master is made non-blocking so that read_once can drain it until EAGAIN, and close-on-exec
// so that a program started by the test does not inherit it.
PtyPair::PtyPair(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    close_terminal();
    if (master_ >= 0) ::close(master_);
}

// The -1 makes a second call, the destructor's included, do nothing, and turns the mode calls over
// to the master. While the test keeps its own copy open, reads on the master cannot report that
// the other side is gone.
void PtyPair::close_terminal() {
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
}

termios PtyPair::mode() const {
    termios mode{};
    // On Linux the mode ioctls on the master side reach the terminal side: this works after the
    // test has closed its own copy of the terminal.
    if (::tcgetattr(terminal_ >= 0 ? terminal_ : master_, &mode) != 0)
        ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
    return mode;
}

void PtyPair::set_mode(const termios& mode) const {
    if (::tcsetattr(terminal_ >= 0 ? terminal_ : master_, TCSANOW, &mode) != 0)
        ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
}

void PtyPair::resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
}

void PtyPair::type(std::string_view bytes) const {
    while (!bytes.empty()) {
        // A write may take only part of the bytes; what went in is cut off the front and the rest
        // is tried again.
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // With no room in the terminal's queue, waits up to 100 ms and retries without a
            // limit, so something must be reading the other side.
            pollfd writable{master_, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        } else {
            ADD_FAILURE() << "the terminal would not take keys: " << std::strerror(errno);
            return;
        }
    }
}

// A timeout gives true just as data does; false means that no more can be read. Callers look in
// pending_ to see whether anything came.
bool PtyPair::read_once(int timeout_ms) {
    pollfd readable{master_, POLLIN, 0};
    if (::poll(&readable, 1, timeout_ms) <= 0) return true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;  // EIO: nobody holds the terminal side any more
    }
}

std::string PtyPair::read_until(std::string_view text, int timeout_ms) {
    // The timeout is counted in rounds of 10 ms, not by the clock: 2,000 allows 200 reads, and one
    // that returns early with data still costs a full round.
    for (int waited = 0; pending_.find(text) == std::string::npos && waited < timeout_ms; waited += 10)
        if (!read_once(10)) break;
    // Everything gathered is handed over, including bytes after the text, or whatever came when
    // the text never did.
    std::string taken;
    taken.swap(pending_);
    return taken;
}

std::string PtyPair::read_available(int quiet_ms) {
    read_once(0);
    // This wait ends with the first bytes to arrive and what can be read along with them; it does
    // not start again after them.
    if (quiet_ms > 0) read_once(quiet_ms);
    std::string taken;
    taken.swap(pending_);
    return taken;
}

std::string PtyPair::read_to_end(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10)
        if (!read_once(10)) break;
    std::string taken;
    taken.swap(pending_);
    return taken;
}

bool same_mode(const termios& a, const termios& b) {
    // Only the flags and control characters count; line speeds are not compared.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describe_mode(const termios& mode) {
    char text[128];
    std::snprintf(text, sizeof text, "iflag %#x oflag %#x cflag %#x lflag %#x VMIN %u VTIME %u", mode.c_iflag,
                  mode.c_oflag, mode.c_cflag, mode.c_lflag, mode.c_cc[VMIN], mode.c_cc[VTIME]);
    return text;
}

std::string describe_wait_status(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    if (WIFSTOPPED(status)) return std::string("stopped by ") + ::strsignal(WSTOPSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace telvo::testing
