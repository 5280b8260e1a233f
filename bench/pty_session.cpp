#include "bench/pty_session.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace telvo::bench {

namespace {
constexpr std::string_view frame_begin = "\x1b[?2026h";  // and ESC [ ? 2026 l ends the frame
}  // namespace

std::uint64_t monotonic_us() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000U + static_cast<std::uint64_t>(t.tv_nsec) / 1000U;
}

PtySession::PtySession(const SessionOptions& options) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    output_.reserve(16U << 20);
    answer_queries_ = options.answer_queries;
    started_us_ = monotonic_us();
    const pid_t pid = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        if (::chdir(options.directory.c_str()) != 0) std::_Exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        ::unsetenv("ESCDELAY");
        for (const std::string& pair : options.environment) {
            const std::size_t equals = pair.find('=');
            ::setenv(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), 1);
        }
        ::execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    pid_ = pid;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
    if (status_ == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
    if (master_ >= 0) ::close(master_);
}

std::uint64_t PtySession::type(const std::string& bytes) {
    const std::uint64_t t = monotonic_us();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("the terminal would not take keys");
        } else {
            read_once(1000);  // let the program drain its side while we wait
        }
    }
    return t;
}

bool PtySession::read_once(std::uint64_t timeout_us) {
    if (closed_) return false;
    pollfd readable{master_, POLLIN, 0};
    timespec limit{static_cast<time_t>(timeout_us / 1'000'000U), static_cast<long>(timeout_us % 1'000'000U) * 1000L};
    if (::ppoll(&readable, 1, &limit, nullptr) <= 0) return true;
    const std::uint64_t now = monotonic_us();
    char buffer[65536];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            if (!any) {
                read_times_.push_back(now);
                read_offsets_.push_back(output_.size());
            }
            any = true;
            output_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        closed_ = true;  // EIO: the program has closed its side
        break;
    }
    if (any) {
        if (answer_queries_ && answered_us_ == 0) answer();
        scan();
    }
    return !closed_;
}

void PtySession::answer() {
    // The requests end with DA1; the replies go back in the order asked, as a terminal sends them.
    const std::size_t fence = output_.find("\x1b[c");
    if (fence == std::string::npos) return;
    const std::string_view asked(output_.data(), fence);
    std::string reply;
    if (asked.find("\x1b[?2026$p") != std::string_view::npos) reply += "\x1b[?2026;2$y";
    if (asked.find("\x1b]4;0;?") != std::string_view::npos) reply += "\x1b]4;0;rgb:0000/0000/0000\x1b\\";
    reply += "\x1b[?62;22c";
    answered_us_ = monotonic_us();
    if (::write(master_, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
        throw std::runtime_error("the terminal could not answer the queries");
}

void PtySession::scan() {
    // Markers may be split across reads: look again at the tail the last scan could not settle.
    std::size_t at = scanned_ > frame_begin.size() ? scanned_ - frame_begin.size() : 0;
    for (;;) {
        const std::size_t found = output_.find("\x1b[?2026", at);
        if (found == std::string::npos || found + frame_begin.size() > output_.size()) break;
        const char kind = output_[found + frame_begin.size() - 1];
        const std::size_t marker_end = found + frame_begin.size();
        if (found >= scanned_ || marker_end > scanned_) {
            if (kind == 'h') {
                // The read that brought the marker's first byte.
                std::size_t k = read_offsets_.size();
                while (k > 1 && read_offsets_[k - 1] > found) --k;
                frames_.push_back(OutputFrame{read_times_[k - 1], found});
            } else if (kind == 'l' && !frames_.empty() && frames_.back().end == 0) {
                frames_.back().end = marker_end;
            }
        }
        at = marker_end;
    }
    scanned_ = output_.size();
}

void PtySession::run_until(std::uint64_t deadline_us) {
    for (;;) {
        const std::uint64_t now = monotonic_us();
        if (now >= deadline_us || closed_) return;
        read_once(deadline_us - now);
    }
}

void PtySession::run_together_until(const std::vector<PtySession*>& sessions, std::uint64_t deadline_us) {
    std::vector<pollfd> readable(sessions.size());
    for (;;) {
        const std::uint64_t now = monotonic_us();
        if (now >= deadline_us) return;
        for (std::size_t k = 0; k < sessions.size(); ++k)
            readable[k] = pollfd{sessions[k]->closed_ ? -1 : sessions[k]->master_, POLLIN, 0};
        const std::uint64_t left = deadline_us - now;
        timespec limit{static_cast<time_t>(left / 1'000'000U), static_cast<long>(left % 1'000'000U) * 1000L};
        if (::ppoll(readable.data(), readable.size(), &limit, nullptr) <= 0) continue;
        for (std::size_t k = 0; k < sessions.size(); ++k)
            if (readable[k].revents != 0) sessions[k]->read_once(0);
    }
}

bool PtySession::wait_frame_start(std::size_t frames_before, std::uint64_t deadline_us) {
    for (;;) {
        if (frames_.size() > frames_before) return true;
        const std::uint64_t now = monotonic_us();
        if (now >= deadline_us || closed_) return false;
        read_once(deadline_us - now);
    }
}

bool PtySession::wait_frames_complete(std::uint64_t deadline_us) {
    for (;;) {
        if (frames_.empty() || frames_.back().end != 0) return true;
        const std::uint64_t now = monotonic_us();
        if (now >= deadline_us || closed_) return false;
        read_once(deadline_us - now);
    }
}

std::size_t PtySession::wait_silences(int gap_ms, int count, std::size_t from, std::uint64_t deadline_us) {
    const auto gap = static_cast<std::uint64_t>(gap_ms) * 1000U;
    std::size_t next = from + 1;
    int found = 0;
    for (;;) {
        for (; next < frames_.size(); ++next) {
            if (frames_[next].at_us - frames_[next - 1].at_us >= gap && ++found == count) return next;
        }
        const std::uint64_t now = monotonic_us();
        if (now >= deadline_us || closed_) return 0;
        read_once(deadline_us - now);
    }
}

bool PtySession::wait_exit(std::uint64_t deadline_us) {
    while (!closed_) {
        const std::uint64_t now = monotonic_us();
        if (now >= deadline_us) return false;
        read_once(deadline_us - now);
    }
    while (monotonic_us() < deadline_us) {
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) return true;
        ::usleep(1000);
    }
    return false;
}

std::uint64_t cpu_ns(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    std::uint64_t total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        std::uint64_t on_cpu = 0;
        if (in >> on_cpu) total += on_cpu;
    }
    ::closedir(dir);
    return total;
}

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) cpus.push_back(cpu);
    return cpus;
}

void run_on_cpus(pid_t pid, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &set);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        ::sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof set, &set);
    }
    ::closedir(dir);
}

std::uint64_t thread_cpu_ns(pid_t pid, const std::string& name) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    std::uint64_t total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string thread_name;
        if (!std::getline(comm, thread_name) || thread_name != name) continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        std::uint64_t on_cpu = 0;
        if (in >> on_cpu) total += on_cpu;
    }
    ::closedir(dir);
    return total;
}

std::uint64_t cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name may hold spaces; the fields after it are counted from its closing ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::stoull(field);
        if (k == 15) stime = std::stoull(field);
    }
    return utime + stime;
}

std::uint64_t peak_resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

}  // namespace telvo::bench
