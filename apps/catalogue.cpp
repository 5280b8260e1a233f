#include "apps/catalogue.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "apps/text_formats.hpp"
#include "host/records/session_log.hpp"
#include "host/records/small_file.hpp"

namespace telvo::apps {

namespace {

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& directory, const char* name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// Reads at most `capacity` bytes of an open file; -1 on a read error.
ssize_t read_up_to(int fd, std::uint8_t* buffer, std::size_t capacity) {
    std::size_t got = 0;
    while (got < capacity) {
        const ssize_t n = ::read(fd, buffer + got, capacity - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

void Catalogue::refuse(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", program_, shown_path(path).c_str(), what.c_str());
    refused_ = true;
}

void Catalogue::walk(const std::vector<std::string>& paths, const std::function<void(const Found&)>& found) {
    for (const std::string& path : paths) walk_path(path, found);
}

void Catalogue::walk_path(const std::string& path, const std::function<void(const Found&)>& found) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        refuse(path, std::strerror(errno));
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        refuse(path, "a symbolic link, not followed");
    } else if (S_ISDIR(info.st_mode)) {
        if (has_excluded_ && info.st_dev == excluded_device_ && info.st_ino == excluded_inode_) return;
        walk_directory(path, found);
    } else if (read(path, scratch_)) {
        found(scratch_);
    }
}

void Catalogue::walk_directory(const std::string& path, const std::function<void(const Found&)>& found) {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
        refuse(path, std::string("cannot be read: ") + std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        // Hidden entries: ".", "..", and the temporaries of a save in progress.
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The spool's own log is not an application.
        if (name == "sessions.log") continue;
        walk_path(join(path, name.c_str()), found);
    }
}

bool Catalogue::read(const std::string& path, Found& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refuse(path, errno == ELOOP ? std::string("a symbolic link, not followed")
                                    : std::string("cannot be read: ") + std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(path, S_ISDIR(info.st_mode) ? "a directory" : "not a regular file");
        return false;
    }
    std::uint8_t extra = 0;
    const ssize_t got = read_up_to(fd, out.bytes, application_bytes);
    ssize_t more = 0;
    if (got == static_cast<ssize_t>(application_bytes)) more = read_up_to(fd, &extra, 1);
    const int read_errno = errno;
    ::close(fd);
    if (got < 0 || more < 0) {
        refuse(path, std::string("cannot be read: ") + std::strerror(read_errno));
        return false;
    }
    // The size as the file system gives it, when the read stopped short of it or went past 2,000.
    std::size_t size = static_cast<std::size_t>(got + more);
    if (size != application_bytes) {
        size = std::max(size, static_cast<std::size_t>(info.st_size));
        refuse(path, refusal(out.bytes, size));
        return false;
    }
    out.role = recognise(out.bytes, size);
    if (out.role < 0) {
        refuse(path, refusal(out.bytes, size));
        return false;
    }
    out.path = path;
    out.saved = info.st_mtim.tv_sec;
    out.saved_ns = info.st_mtim.tv_nsec;
    out.connection = connection_of(path);
    return true;
}

const Connection* Catalogue::connection_of(const std::string& path) {
    const std::string directory = parent_of(path);
    const std::string spool = parent_of(directory);
    auto [place, fresh] = spools_.try_emplace(spool);
    if (fresh) {
        // The log is the spool's own: never read through a link, nor waited on as a FIFO. Its
        // size is one line a connection; a log past this bound is read no further.
        constexpr std::size_t largest_log = std::size_t{1} << 30;
        std::string text;
        records::read_small_file(join(spool, "sessions.log"), text, {largest_log, false, true});
        records::SessionLine line;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (records::parse_session_line(std::string_view(text).substr(at, end - at), line)) {
                const std::string* dir = line.find("dir");
                const std::string* client = line.find("client");
                if (dir != nullptr && *dir != "-")
                    place->second[*dir] = Connection{line.time, client != nullptr ? *client : std::string()};
            }
            at = end + 1;
        }
    }
    const auto connection = place->second.find(base_of(directory));
    return connection == place->second.end() ? nullptr : &connection->second;
}

}  // namespace telvo::apps
