#include "host/terminal/transport.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace telvo {

ssize_t TtyTransport::read(std::uint8_t* into, std::size_t room) { return ::read(in_fd_, into, room); }

ssize_t TtyTransport::write(const char* bytes, std::size_t count) { return ::write(out_fd_, bytes, count); }

bool TtyTransport::size(int& columns, int& rows) {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

}  // namespace telvo
