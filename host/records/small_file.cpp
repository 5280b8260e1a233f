#include "host/records/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telvo::records {

bool read_small_file(const std::string& path, std::string& content, const SmallFileRead& how) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (!how.follow_links) flags |= O_NOFOLLOW;
    if (how.regular_only) flags |= O_NONBLOCK;  // a FIFO opens at once, to be refused below
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return false;
    };
    if (how.regular_only) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return fail(errno);
        if (!S_ISREG(info.st_mode)) return fail(EINVAL);
    }
    const std::size_t start = content.size();
    char buffer[65536];
    while (content.size() - start <= how.most_bytes) {
        const std::size_t room = how.most_bytes + 1 - (content.size() - start);
        const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace telvo::records
