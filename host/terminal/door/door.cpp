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
#include <vector>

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
DoorStart refuse(const std::string& line, int socket, bool to_stdout, int status) {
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
const TerminalHost* session_host = nullptr;

void log_session(int status) {
    if (session.spool.empty()) return;
    std::vector<records::SessionField> fields{
        {"client", session.client},
        {"dir", session.directory},
        {"saved", std::to_string(count_applications(session.spool + "/" + session.directory))},
        {"status", std::to_string(status)},
        {"node", session.node > 0 ? std::to_string(session.node) : "-"},
        {"handle", session.handle}};
    // A save that failed: the system's reason, never the path (the spool's own).
    if (status != 0 && session_host != nullptr && session_host->failed_save_error() != 0)
        fields.push_back({"error", records::error_name(session_host->failed_save_error())});
    const std::string line = records::write_session_line(session.started, fields);
    if (!append_log_line(session.spool + "/sessions.log", line))
        std::fprintf(stderr, "telvo-appgen: no line written to %s/sessions.log: %s\n", session.spool.c_str(),
                     errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
}

}  // namespace

// --- the door's rules for its caller's session ---------------------------------------------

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

RenderOptions DoorPolicy::first_options() const {
    RenderOptions options;
    options.colour_mode = ColourMode::ansi16;
    options.cursor_shape = CursorShape::terminal_own;
    options.synchronized_updates = false;
    options.sequences = Sequences::ansi_bbs;
    options.glyphs = glyphs_;
    options.window_name = "your terminal's window";
    return options;
}

std::string_view DoorPolicy::capability_request() const { return CapabilityQuery::door_request; }

RenderOptions DoorPolicy::options_after_query(RenderOptions options, const TerminalCapabilities& found,
                                              const char* terminal_type) const {
    options.terminal_palette = found.cterm;
    if (terminal_type_says_utf8(terminal_type)) options.glyphs = GlyphEncoding::utf8;
    return options;
}

GlyphEncoding DoorPolicy::glyphs_for(const char* terminal_type) const {
    return terminal_type_says_utf8(terminal_type) ? GlyphEncoding::utf8 : glyphs_;
}

void DoorPolicy::set_time_limit(std::uint64_t end_us) {
    time_limit_us_ = end_us == 0 ? 1 : end_us;
    time_warning_shown_ = false;
    if (!warned_cells_) warned_cells_ = std::make_unique<Cell[]>(screen_cells);
}

std::uint64_t DoorPolicy::next_time_event_us() const {
    if (time_limit_us_ == 0) return 0;
    // A limit less than a minute away warns at once: at 1, since 0 is no time at all.
    const std::uint64_t warning_at = time_limit_us_ > time_warning_us + 1 ? time_limit_us_ - time_warning_us : 1;
    return time_warning_shown_ ? time_limit_us_ : warning_at;
}

bool DoorPolicy::time_is_up(std::uint64_t now_us) const { return time_limit_us_ != 0 && now_us >= time_limit_us_; }

// From a minute before the end, frames carry the warning, centred on row 25.
const Frame& DoorPolicy::shown(const Frame& frame, std::uint64_t now_us) {
    if (time_limit_us_ == 0) return frame;
    if (!time_warning_shown_ && now_us >= next_time_event_us()) time_warning_shown_ = true;
    if (!time_warning_shown_) return frame;
    std::memcpy(warned_cells_.get(), frame.cells, sizeof(Cell) * screen_cells);
    constexpr int length = static_cast<int>(time_warning.size());
    const int first = (screen_columns - length) / 2;
    Cell* row = warned_cells_.get() + (screen_rows - 1) * screen_columns;
    for (int i = 0; i < length; ++i)
        row[first + i] = Cell{static_cast<std::uint8_t>(time_warning[static_cast<std::size_t>(i)]),
                              time_warning_attribute};
    warned_frame_ = frame;
    warned_frame_.cells = warned_cells_.get();
    return warned_frame_;
}

// --- the session's directory and log ---------------------------------------------------------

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

DoorStart start(const DoorOptions& options) {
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
    static DoorPolicy policy(GlyphEncoding::cp437);
    const TerminalStart started = TerminalHost::start_session(std::move(transport), policy);
    if (started.host == nullptr) return {nullptr, started.error, 2};
    TerminalHost* host = started.host;
    host->set_end_hook(log_session);
    session_host = host;
    if (drop.seconds_left) policy.set_time_limit(host->now_us() + *drop.seconds_left * 1'000'000U);
    return {host, {}, 0};
}

}  // namespace telvo::door
