#include "host/terminal/door/door.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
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

#include "host/records/session_directory.hpp"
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
// `caller_line`, where given, is what the caller is told in place of the line.
DoorStart refuse(const std::string& line, int socket, bool to_stdout, int status, std::string_view caller_line = {}) {
    const std::string for_caller = "\r\n" + std::string(caller_line.empty() ? line : caller_line) + "\r\n";
    if (socket >= 0 && socket_refusal(socket) == nullptr) {
        [[maybe_unused]] const ssize_t n = ::send(socket, for_caller.data(), for_caller.size(), MSG_NOSIGNAL);
    } else if (to_stdout && ::isatty(STDERR_FILENO) == 0) {
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, for_caller.data(), for_caller.size());
    }
    return {nullptr, line, status, nullptr, false};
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
    const DoorPolicy* policy = nullptr;
    bool plain_utf8 = false;  // a plain session's lines in UTF-8 (the sysop's --charset=utf-8)
};
Session session;
const TerminalHost* session_host = nullptr;

// Why the log cannot take a line, for the sysop.
std::string log_error(const std::string& log) {
    return "no line written to " + log + ": " +
           (errno == ELOOP ? "it is a symbolic link"
            : errno == EINVAL || errno == ENXIO ? "it is not a regular file"
                                                : std::strerror(errno));
}

void log_session(int status) {
    if (session.spool.empty()) return;
    const std::string directory = session.spool + "/" + session.directory;
    const int saved = count_applications(directory);
    // A session that saved nothing leaves no directory (its line stays), as the SSH service's.
    if (saved == 0) ::rmdir(directory.c_str());
    std::vector<records::SessionField> fields{
        {"client", session.client},
        {"dir", session.directory},
        {"saved", std::to_string(saved)},
        {"status", std::to_string(status)},
        {"node", session.node > 0 ? std::to_string(session.node) : "-"},
        {"handle", session.handle},
        {"charset", (session.policy != nullptr ? session.policy->glyphs() == GlyphEncoding::utf8 : session.plain_utf8)
                        ? "utf-8"
                        : "cp437"}};
    // A save that failed: the system's reason, never the path (the spool's own).
    if (status != 0 && session_host != nullptr && session_host->failed_save_error() != 0)
        fields.push_back({"error", records::error_name(session_host->failed_save_error())});
    const std::string line = records::write_session_line(session.started, fields);
    const std::string log = session.spool + "/sessions.log";
    if (!append_log_line(log, line)) std::fprintf(stderr, "telvo-appgen: %s\n", log_error(log).c_str());
}

}  // namespace

void end_plain_session(int status, bool utf8) {
    session.plain_utf8 = utf8;
    log_session(status);
}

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

DoorPolicy::DoorPolicy(Charset charset, LocalTerminal local)
    : charset_(charset),
      local_(local),
      glyphs_(charset == Charset::utf8 || (charset == Charset::automatic && local.term_says_utf8) ? GlyphEncoding::utf8
                                                                                                 : GlyphEncoding::cp437) {}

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

std::string_view DoorPolicy::capability_request() const {
    return charset_ == Charset::automatic ? CapabilityQuery::door_probe_request : CapabilityQuery::door_request;
}

RenderOptions DoorPolicy::options_after_query(RenderOptions options, const TerminalCapabilities& found,
                                              const char* terminal_type) {
    options.terminal_palette = found.cterm;
    if (charset_ == Charset::automatic) {
        if (terminal_type_says_utf8(terminal_type) || local_.term_says_utf8) {
            glyphs_ = GlyphEncoding::utf8;
        } else {
            switch (probed_charset(found)) {
            case ProbedCharset::utf8: glyphs_ = GlyphEncoding::utf8; break;
            case ProbedCharset::single_byte: glyphs_ = GlyphEncoding::cp437; break;
            case ProbedCharset::unknown:
                glyphs_ = local_.locale_is_utf8 ? GlyphEncoding::utf8 : GlyphEncoding::cp437;
                break;
            }
        }
    }
    options.glyphs = glyphs_;
    return options;
}

GlyphEncoding DoorPolicy::glyphs_for(const char* terminal_type) {
    if (charset_ == Charset::automatic && terminal_type_says_utf8(terminal_type)) glyphs_ = GlyphEncoding::utf8;
    return glyphs_;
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

SessionEnding DoorPolicy::ending(SessionEnd why, int signal_number, std::uint64_t idle_limit_us) const {
    switch (why) {
    case SessionEnd::interrupted: return {130, "Ctrl-C: the session ends here."};
    case SessionEnd::time_up: return {0, std::string(time_up_line)};
    case SessionEnd::idle: {
        const std::uint64_t seconds = idle_limit_us / 1'000'000U;
        const std::string length = seconds % 60 == 0 ? std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes")
                                                     : std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
        return {129, "No key for " + length + ": the session ends here."};
    }
    case SessionEnd::hung_up: return {129, {}};
    case SessionEnd::signalled: break;
    }
    return {128 + signal_number, "The board has ended the session."};
}

// --- the session's directory and log ---------------------------------------------------------

bool append_log_line(const std::string& log, const std::string& line) {
    // Non-blocking: a FIFO or a device in its place opens (or fails) at once, to be refused.
    const int fd =
        ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    struct stat found {};
    if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
        const int saved = S_ISREG(found.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = saved;
        return false;
    }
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
    // Non-blocking and regular files only: a FIFO or a device named as the drop file is refused at
    // once, not waited on.
    if (!records::read_small_file(options.drop_file, content, {largest_drop_file, true, true}))
        return refuse("cannot read the drop file " + options.drop_file + ": " +
                          (errno == EINVAL ? "it is not a regular file" : std::strerror(errno)),
                      -1, false, 2);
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
        // What went wrong concerns the sysop (paths, errno): on standard error and in the log; the
        // caller is told only that nothing can be saved.
        const std::string log = options.spool + "/sessions.log";
        struct stat found{};
        std::string problem;
        if (::lstat(log.c_str(), &found) == 0 && S_ISLNK(found.st_mode))
            problem = log + " is a symbolic link; the door writes its log only into a file of its own";
        else if (::lstat(log.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
            problem = log + " is not a regular file; the door writes its log only into a file of its own";
        int status = 2;
        std::string path;
        if (problem.empty()) {
            path = records::make_session_directory(options.spool, session.started);
            if (path.empty() || ::chdir(path.c_str()) != 0) {
                problem = "cannot make a directory in " + options.spool + ": " + std::strerror(errno);
                status = 1;
                if (!path.empty()) ::rmdir(path.c_str());
            }
        }
        if (!problem.empty()) {
            if (status == 1) {
                const std::string line = records::write_session_line(
                    session.started, {{"client", session.client},
                                      {"dir", "-"},
                                      {"saved", "0"},
                                      {"status", "1"},
                                      {"node", session.node > 0 ? std::to_string(session.node) : "-"},
                                      {"handle", session.handle},
                                      {"error", problem}});
                if (!append_log_line(log, line)) std::fprintf(stderr, "telvo-appgen: %s\n", log_error(log).c_str());
            }
            return refuse(problem, drop.socket, drop.socket < 0, status, cannot_save_line);
        }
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
    if (!drop.ansi) {
        DoorStart plain;
        plain.plain_echo = transport->terminal_fd() < 0;
        plain.plain = std::move(transport);
        return plain;
    }
    LocalTerminal local;
    if (drop.socket < 0) {
        // On standard I/O the terminal's own description counts too (main has set the locale).
        local.term_says_utf8 = terminal_type_says_utf8(std::getenv("TERM"));
        const char* codeset = nl_langinfo(CODESET);
        local.locale_is_utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    static DoorPolicy policy(options.charset, local);
    session.policy = &policy;
    const TerminalStart started = TerminalHost::start_session(std::move(transport), policy);
    if (started.host == nullptr) return {nullptr, started.error, 2, nullptr, false};
    TerminalHost* host = started.host;
    host->set_end_hook(log_session);
    session_host = host;
    if (drop.seconds_left) policy.set_time_limit(host->now_us() + *drop.seconds_left * 1'000'000U);
    return {host, {}, 0, nullptr, false};
}

}  // namespace telvo::door
