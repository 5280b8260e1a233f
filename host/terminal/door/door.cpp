#include "host/terminal/door/door.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/records/session_log.hpp"
#include "host/records/small_file.hpp"
#include "host/records/utc_time.hpp"
#include "host/terminal/door/drop_file.hpp"
#include "host/terminal/door/telnet_transport.hpp"

namespace telvo::door {

namespace {

constexpr std::size_t largest_drop_file = 64 * 1024;

// A refusal: the caller sees it too, on a line of its own (CR LF: the client's terminal is raw),
// on their socket, or on standard output where standard error goes elsewhere (a board's log; a
// standard error that is a terminal is the caller's own already). The line for standard error
// is the caller's of start() to write.
Started refuse(const std::string& line, int socket, bool to_stdout, int status) {
    const std::string for_caller = "\r\n" + line + "\r\n";
    if (socket >= 0 && socket_refusal(socket) == nullptr) {
        [[maybe_unused]] const ssize_t n = ::send(socket, for_caller.data(), for_caller.size(), MSG_NOSIGNAL);
    } else if (to_stdout && ::isatty(STDERR_FILENO) == 0) {
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, for_caller.data(), for_caller.size());
    }
    return {nullptr, line, status};
}

// The caller's address as the log may hold it: the socket's peer, numeric; "-" otherwise.
std::string client_of(int socket) {
    if (socket < 0) return "-";
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "-";
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    }
    return text[0] == '\0' ? "-" : text;
}

int count_applications(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::size_t n = std::strlen(entry->d_name);
        if (n > 4 && entry->d_name[0] != '.' && std::strcmp(entry->d_name + n - 4, ".app") == 0) ++count;
    }
    ::closedir(dir);
    return count;
}

// What the end of the session logs; set once, before the host starts.
struct Session {
    std::time_t started = 0;
    std::string client;
    std::string spool;
    std::string directory;  // the name within the spool
    int node = 0;
    std::string handle;
};
Session session;

void log_session(int status) {
    if (session.spool.empty()) return;
    const std::string line = records::write_session_line(
        session.started, {{"client", session.client},
                          {"dir", session.directory},
                          {"saved", std::to_string(count_applications(session.spool + "/" + session.directory))},
                          {"status", std::to_string(status)},
                          {"node", session.node > 0 ? std::to_string(session.node) : "-"},
                          {"handle", session.handle}});
    if (!append_log_line(session.spool + "/sessions.log", line))
        std::fprintf(stderr, "telvo-appgen: no line written to %s/sessions.log: %s\n", session.spool.c_str(),
                     errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
}

}  // namespace

std::string session_directory_template(std::time_t start) { return records::utc_compact(start) + "-XXXXXXXX"; }

bool append_log_line(const std::string& log, const std::string& line) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    bool written = false;
    if (::flock(fd, LOCK_EX) == 0) {
        written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::flock(fd, LOCK_UN);
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return written;
}

Started start(const DoorOptions& options) {
    std::string content;
    if (!records::read_small_file(options.drop_file, content, {largest_drop_file}))
        return refuse("cannot read the drop file " + options.drop_file + ": " + std::strerror(errno), -1, false, 2);
    const DropFileReading reading = read_drop_file(options.drop_file, content);
    if (!reading.file) return refuse(reading.refusal, reading.caller_socket, reading.caller_reachable, 2);
    const DropFile& drop = *reading.file;
    if (drop.socket >= 0) {
        if (const char* why = socket_refusal(drop.socket); why != nullptr)
            return refuse("the socket handle " + std::to_string(drop.socket) + " in " + options.drop_file + " " + why, -1,
                   false, 2);
    }

    session.started = std::time(nullptr);
    session.client = client_of(drop.socket);
    session.node = drop.node;
    session.handle = loggable_handle(drop.handle);
    if (!options.spool.empty()) {
        const std::string log = options.spool + "/sessions.log";
        struct stat found{};
        if (::lstat(log.c_str(), &found) == 0 && S_ISLNK(found.st_mode))
            return refuse(log + " is a symbolic link; the door writes its log only into a file of its own", drop.socket,
                   drop.socket < 0, 2);
        std::string path = options.spool + "/" + session_directory_template(session.started);
        const mode_t previous = ::umask(077);
        const char* made = ::mkdtemp(path.data());
        ::umask(previous);
        if (made == nullptr || ::chdir(path.c_str()) != 0)
            return refuse("cannot make a directory in " + options.spool + ": " + std::strerror(errno), drop.socket,
                   drop.socket < 0, 1);
        session.spool = options.spool;
        session.directory = path.substr(path.find_last_of('/') + 1);
    }

    std::unique_ptr<Transport> transport;
    if (drop.socket >= 0) {
        transport = std::make_unique<TelnetTransport>(drop.socket);
    } else if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0) {
        transport = std::make_unique<TtyTransport>(STDIN_FILENO, STDOUT_FILENO);
    } else {
        transport = std::make_unique<StreamTransport>(STDIN_FILENO, STDOUT_FILENO);
    }
    const TerminalHost::Started started = TerminalHost::start_ansi_bbs(std::move(transport), GlyphEncoding::cp437);
    if (started.host == nullptr) return {nullptr, started.error, 2};
    TerminalHost* host = started.host;
    host->set_end_hook(log_session);
    if (drop.seconds_left) host->set_time_limit(host->now_us() + *drop.seconds_left * 1'000'000U);
    return {host, {}, 0};
}

}  // namespace telvo::door
