#include "web_service/spool.hpp"

#include "host/records/session_directory.hpp"
#include "host/records/session_log.hpp"
#include "host/records/utc_time.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace telvo::web_service {

namespace {

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Appends the line in one write, under an exclusive flock of the log (as the door does; the SSH
// service's lines are single appends too), never through a symbolic link nor into a FIFO.
bool append_line(const std::string& log, const std::string& line) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd < 0) return false;
    struct stat info {};
    bool written = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX) == 0) {
        written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::flock(fd, LOCK_UN);
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return written;
}

}  // namespace

std::int64_t spool_free_bytes(const std::string& spool) {
    struct statvfs info {};
    if (::statvfs(spool.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::string session_log_line(std::time_t start, const std::string& client, const std::string& directory) {
    return records::write_session_line(start, {{"client", client}, {"dir", directory}, {"saved", "1"}, {"status", "0"}});
}

Kept keep_application(const std::string& spool, const std::string& name, const std::uint8_t* bytes, std::size_t size,
                      const std::string& client, std::time_t start) {
    Kept kept;
    const std::string directory = records::make_session_directory(spool, start);
    if (directory.empty()) {
        kept.error = "cannot make a directory in " + spool + ": " + std::strerror(errno);
        return kept;
    }
    std::string temporary = directory + "/." + name + ".XXXXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        kept.error = "cannot create a file in " + directory + ": " + std::strerror(errno);
        ::rmdir(directory.c_str());
        return kept;
    }
    const bool written = write_all(fd, bytes, size) && ::fsync(fd) == 0;
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    const std::string final_path = directory + "/" + name;
    if (!written || !closed || ::rename(temporary.c_str(), final_path.c_str()) != 0) {
        kept.error = "cannot write " + final_path + ": " + std::strerror(written ? errno : write_errno);
        ::unlink(temporary.c_str());
        ::rmdir(directory.c_str());
        return kept;
    }
    // The rename is made lasting too: the directory's entry is flushed.
    if (const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    kept.ok = true;
    kept.directory = directory.substr(spool.size() + 1);
    kept.logged = append_line(spool + "/sessions.log", session_log_line(start, client, kept.directory));
    if (!kept.logged) kept.error = "no line written to " + spool + "/sessions.log: " + std::strerror(errno);
    return kept;
}

}  // namespace telvo::web_service
