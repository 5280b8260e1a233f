#include "host/terminal/transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telvo {

namespace {

// What the fallback writes at most after poll() has said the descriptor takes some: a pipe then
// has a page free; a terminal's driver is below its wake-up mark.
constexpr std::size_t polled_piece_bytes = 256;

// The same open file's device or pipe opened anew, for writing without waiting; -1 where it
// cannot be.
int reopen_non_blocking(int fd) {
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // "/proc/self/fd/N", written out by hand: the printf family is code the program need not load.
    char path[32] = "/proc/self/fd/";
    char digits[12];
    int n = 0;
    for (unsigned rest = static_cast<unsigned>(fd); n == 0 || rest != 0; rest /= 10)
        digits[n++] = static_cast<char>('0' + rest % 10);
    std::size_t at = sizeof "/proc/self/fd/" - 1;
    while (n > 0) path[at++] = digits[--n];
    path[at] = '\0';
    int opened = ::open(path, flags);
    if (opened < 0 && ::isatty(fd) != 0) {
        char name[256];
        if (::ttyname_r(fd, name, sizeof name) == 0) opened = ::open(name, flags);
    }
    return opened;
}

}  // namespace

NonBlockingWriter::NonBlockingWriter(int fd) : given_fd_(fd), fd_(fd), way_(Way::polled) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (S_ISSOCK(status.st_mode)) {
        way_ = Way::send;
    } else if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode) || (flags >= 0 && (flags & O_NONBLOCK) != 0)) {
        way_ = Way::as_is;
    } else if (const int opened = reopen_non_blocking(fd); opened >= 0) {
        fd_ = opened;
        way_ = Way::reopened;
    }
}

NonBlockingWriter::~NonBlockingWriter() {
    if (way_ == Way::reopened) ::close(fd_);
}

ssize_t NonBlockingWriter::write(const char* bytes, std::size_t count) {
    switch (way_) {
    case Way::send: return ::send(fd_, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Way::reopened:
    case Way::as_is: return ::write(fd_, bytes, count);
    case Way::polled: break;
    }
    pollfd room{given_fd_, POLLOUT, 0};
    if (::poll(&room, 1, 0) <= 0 || (room.revents & POLLOUT) == 0) {
        if ((room.revents & (POLLERR | POLLHUP)) != 0) return ::write(given_fd_, bytes, count > 0 ? 1 : 0);
        errno = EAGAIN;
        return -1;
    }
    return ::write(given_fd_, bytes, count < polled_piece_bytes ? count : polled_piece_bytes);
}

ssize_t TtyTransport::read(std::uint8_t* into, std::size_t room) { return ::read(in_fd_, into, room); }

ssize_t TtyTransport::write(const char* bytes, std::size_t count) { return writer_.write(bytes, count); }

bool TtyTransport::size(int& columns, int& rows) {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

}  // namespace telvo
