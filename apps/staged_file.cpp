#include "apps/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace telvo::apps {

bool make_directories(const std::string& path, unsigned mode, bool last_may_be_link, std::string& error) {
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end == at) {  // a leading or doubled slash
            ++at;
            continue;
        }
        const std::string prefix = path.substr(0, end);
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0) {
            const int made_errno = errno;
            struct stat info {};
            const int found = last && !last_may_be_link ? ::lstat(prefix.c_str(), &info) : ::stat(prefix.c_str(), &info);
            if (found != 0 || !S_ISDIR(info.st_mode)) {
                error = prefix + ": " +
                        (made_errno == EEXIST ? std::string("not a directory")
                                              : std::string("cannot be made: ") + std::strerror(made_errno));
                return false;
            }
        }
        at = end + 1;
    }
    return true;
}

StagedFile::StagedFile(const std::string& directory, const std::string& name, bool replace, unsigned mode)
    : path_(directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name),
      replace_(replace) {
    temporary_ = (directory.empty()         ? std::string()
                  : directory.back() == '/' ? directory
                                            : directory + "/") +
                 "." + name + ".XXXXXX";
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        errno_ = errno;
        temporary_.clear();
        return;
    }
    // The permissions of a new file (mkstemp makes it 0600): `mode` less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, static_cast<mode_t>(mode) & ~mask);
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void StagedFile::write(const void* bytes, std::size_t count) {
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0 && fd_ >= 0 && errno_ == 0) {
        const ssize_t n = ::write(fd_, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            errno_ = errno;
            return;
        }
        at += n;
        count -= static_cast<std::size_t>(n);
    }
}

void StagedFile::write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
void StagedFile::write(const std::vector<std::uint8_t>& bytes) { write(bytes.data(), bytes.size()); }

bool StagedFile::commit(std::string& error, long long mtime_s, long mtime_ns) {
    if (fd_ >= 0 && errno_ == 0 && mtime_s >= 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime_s), mtime_ns}};
        if (::futimens(fd_, times) != 0) errno_ = errno;
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && errno_ == 0) errno_ = errno;
    fd_ = -1;
    if (errno_ == 0) {
        if (replace_) {
            if (::rename(temporary_.c_str(), path_.c_str()) != 0) errno_ = errno;
        } else if (::link(temporary_.c_str(), path_.c_str()) != 0) {
            if (errno == EEXIST) {
                error = path_ + ": exists (give --force to replace it)";
                return false;
            }
            errno_ = errno;
        }
    }
    if (errno_ != 0) {
        error = path_ + ": " + std::strerror(errno_);
        return false;
    }
    if (replace_) temporary_.clear();  // renamed: nothing left to remove
    return true;
}

}  // namespace telvo::apps
