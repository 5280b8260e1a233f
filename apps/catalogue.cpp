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
    } else if (read(path, scratch_) && filter_.admits(scratch_.role, scratch_.saved)) {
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
        // The applications by their name; directories to search; nothing else (the spool's log,
        // collect's index, exports, notes).
        const std::string_view name = entry->d_name;
        bool wanted = name.size() > 4 && name.substr(name.size() - 4) == ".app";
        if (!wanted && entry->d_type == DT_DIR) wanted = true;
        if (!wanted && entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            wanted = ::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(info.st_mode);
        }
        if (wanted) names.emplace_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) walk_path(join(path, name.c_str()), found);
}

namespace {

// What a file that is not a regular one is, for its line.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
    if (S_ISSOCK(mode)) return "not a regular file but a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file but a device";
    return "not a regular file";
}

}  // namespace

bool Catalogue::read(const std::string& path, Found& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int open_errno = errno;
        struct stat info {};
        // A socket cannot be opened at all (ENXIO): said as what it is.
        if (open_errno == ENXIO && ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            refuse(path, kind_of(info.st_mode));
        else
            refuse(path, open_errno == ELOOP ? std::string("a symbolic link, not followed")
                                             : std::string("cannot be read: ") + std::strerror(open_errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(path, kind_of(info.st_mode));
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

void Catalogue::read_log(const std::string& spool, std::unordered_map<std::string, Connection>& connections) {
    // The log is the spool's own: never read through a link, nor waited on as a FIFO. Its size
    // is one line a connection; a log past this bound is read no further.
    constexpr std::size_t largest_log = std::size_t{1} << 30;
    const std::string log = join(spool, "sessions.log");
    std::string text;
    if (!records::read_small_file(log, text, {largest_log, false, true}) && errno != ENOENT)
        refuse(log, errno == EINVAL ? "not a regular file, not read" : std::strerror(errno));
    records::SessionLine line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (records::parse_session_line(std::string_view(text).substr(at, end - at), line)) {
            const std::string* dir = line.find("dir");
            const std::string* client = line.find("client");
            if (dir != nullptr && *dir != "-")
                connections[*dir] = Connection{line.time, client != nullptr ? *client : std::string()};
        }
        at = end + 1;
    }
}

void Catalogue::read_index(const std::string& collection,
                           std::unordered_map<std::string, Connection>& connections) {
    // collect's index, read as the log is (no link, no FIFO) and a piece at a time: it holds
    // every answer of every copy, and only the connection of each is kept.
    const std::string index = join(collection, "index.csv");
    const int fd = ::open(index.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) refuse(index, std::string("cannot be read: ") + std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(index, std::string(kind_of(info.st_mode)) + ", not read");
        return;
    }
    CsvReader reader;
    std::size_t copy_at = 0, connected_at = 0, client_at = 0;
    bool header = true;
    auto row = [&](const std::vector<std::string>& cells) {
        if (header) {
            header = false;
            for (std::size_t k = 0; k < cells.size(); ++k) {
                if (cells[k] == "copy") copy_at = k + 1;
                if (cells[k] == "connected") connected_at = k + 1;
                if (cells[k] == "client") client_at = k + 1;
            }
            return;
        }
        if (copy_at == 0 || copy_at > cells.size()) return;
        auto cell = [&](std::size_t at) { return at == 0 || at > cells.size() ? std::string() : csv_unguarded(cells[at - 1]); };
        Connection connection{cell(connected_at), cell(client_at)};
        if (!connection.time.empty() || !connection.client.empty())
            connections[csv_unguarded(cells[copy_at - 1])] = std::move(connection);
    };
    char buffer[65536];
    bool first = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            refuse(index, std::string("cannot be read: ") + std::strerror(errno));
            break;
        }
        if (n == 0) break;
        std::string_view bytes(buffer, static_cast<std::size_t>(n));
        if (first && bytes.substr(0, utf8_bom.size()) == utf8_bom) bytes.remove_prefix(utf8_bom.size());
        first = false;
        reader.feed(bytes, row);
    }
    reader.finish(row);
    ::close(fd);
}

const Connection* Catalogue::connection_of(const std::string& path) {
    // An application in a connection directory of a spool (spool/<connection>/x.app), or a copy
    // in a role's folder of a collection (dir/<role>/x.app): the log or the index beside.
    const std::string directory = parent_of(path);
    const std::string spool = parent_of(directory);
    auto [place, fresh] = spools_.try_emplace(spool);
    if (fresh) {
        read_log(spool, place->second);
        read_index(spool, place->second);
    }
    if (place->second.empty()) return nullptr;
    auto connection = place->second.find(base_of(directory) + "/" + base_of(path));
    if (connection == place->second.end()) connection = place->second.find(base_of(directory));
    return connection == place->second.end() ? nullptr : &connection->second;
}

}  // namespace telvo::apps
