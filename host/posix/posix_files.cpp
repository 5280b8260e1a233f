// The POSIX file primitives.
#include "host/posix/posix_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace telvo {

int PosixFileHost::file_create_exclusive(const char* name) {
    // 0666 less the umask: the ordinary permissions of a new file.
    return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool PosixFileHost::file_write(int handle, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(handle, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PosixFileHost::file_close(int handle) {
    // The bytes are on the disk before the file takes its name.
    const bool synced = ::fsync(handle) == 0;
    const bool closed = ::close(handle) == 0;
    return synced && closed;
}

bool PosixFileHost::file_rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

void PosixFileHost::file_remove(const char* name) { ::unlink(name); }

}  // namespace telvo
