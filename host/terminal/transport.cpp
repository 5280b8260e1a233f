#include "host/terminal/transport.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace telvo {

ssize_t TtyTransport::read(std::uint8_t* into, std::size_t room) { return ::read(in_fd_, into, room); }

ssize_t TtyTransport::write(const char* bytes, std::size_t count) { return ::write(out_fd_, bytes, count); }

bool terminal_type_says_utf8(const char* terminal_type) {
    if (terminal_type == nullptr) return false;
    char folded[64];
    std::size_t n = 0;
    for (; terminal_type[n] != '\0' && n + 1 < sizeof folded; ++n) {
        const char c = terminal_type[n];
        folded[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    folded[n] = '\0';
    return std::strstr(folded, "utf8") != nullptr || std::strstr(folded, "utf-8") != nullptr;
}

bool TtyTransport::size(int& columns, int& rows) {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

}  // namespace telvo
