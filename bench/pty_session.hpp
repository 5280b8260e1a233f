// The program on a pseudo-terminal of 80 x 25, as a terminal emulator would run it: the bench
// types into the master side and reads everything the program writes, noting when each read
// returned. The renderer wraps every frame in a synchronized update (ESC [ ? 2026 h ... l), so
// the output splits into frames by those markers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::bench {

std::uint64_t monotonic_us();

struct OutputFrame {
    std::uint64_t at_us;  // when the read holding its first byte returned
    std::size_t begin;  // offset of its first byte in the output
    std::size_t end = 0;  // one past its last byte; 0 while it is still coming
};

struct SessionOptions {
    std::string program;
    std::string directory;  // the program's working directory
    std::vector<std::string> environment;  // NAME=value pairs added to the bench's own
    // Answer the start-up queries as a terminal with palette mode would: DECRQM for 2026 with
    // "reset" (known), the OSC 4 query of colour 0 with black, DA1 with a VT220. Otherwise the
    // session answers nothing, and the program waits out its fence.
    bool answer_queries = false;
};

class PtySession {
public:
    explicit PtySession(const SessionOptions& options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }
    // When the program was started, and when the queries were answered (0 if never).
    std::uint64_t started_us() const { return started_us_; }
    std::uint64_t answered_us() const { return answered_us_; }

    // Writes keys to the terminal; returns the time just before the write.
    std::uint64_t type(const std::string& bytes);

    // Reads output until `deadline_us` (monotonic).
    void run_until(std::uint64_t deadline_us);
    void run_for_ms(int ms) { run_until(monotonic_us() + static_cast<std::uint64_t>(ms) * 1000U); }
    // Reads output until a new frame has begun (true) or the deadline passed (false).
    bool wait_frame_start(std::size_t frames_before, std::uint64_t deadline_us);
    // Reads output until every frame begun is complete, or the deadline passed.
    bool wait_frames_complete(std::uint64_t deadline_us);
    // Reads output until `count` frames after frame `from` have each followed a silence of at
    // least `gap_ms`; gives the index of the last of them (0 when the deadline passed first).
    std::size_t wait_silences(int gap_ms, int count, std::size_t from, std::uint64_t deadline_us);
    // Reads until the program has closed the terminal and reaps it; false when it did not end.
    bool wait_exit(std::uint64_t deadline_us);

    // Reads the output of every session in `sessions` until `deadline_us`, as it comes.
    static void run_together_until(const std::vector<PtySession*>& sessions, std::uint64_t deadline_us);

    const std::string& output() const { return output_; }
    const std::vector<OutputFrame>& frames() const { return frames_; }
    int exit_status() const { return status_; }  // as waitpid gives it; -1 while running

private:
    // One read of whatever is waiting, after at most `timeout_us` of waiting; false at end of output.
    bool read_once(std::uint64_t timeout_us);
    void scan();
    void answer();

    pid_t pid_ = -1;
    bool answer_queries_ = false;
    std::uint64_t started_us_ = 0;
    std::uint64_t answered_us_ = 0;
    int master_ = -1;
    bool closed_ = false;
    int status_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
    std::vector<OutputFrame> frames_;
    std::vector<std::uint64_t> read_times_;  // when each stretch of output arrived...
    std::vector<std::size_t> read_offsets_;  // ...and where it began
};

// The CPU time the kernel has accounted to the process so far: the sum over its threads of
// /proc/<pid>/task/<tid>/schedstat (nanoseconds on the CPU), and utime + stime of
// /proc/<pid>/stat in clock ticks.
std::uint64_t cpu_ns(pid_t pid);
std::uint64_t cpu_ticks(pid_t pid);
// The same for the process's threads named `name` (their comm) alone.
std::uint64_t thread_cpu_ns(pid_t pid, const std::string& name);
// The CPUs this process may run on, in order.
std::vector<int> allowed_cpus();
// Every thread of process `pid` made to run on `cpus` alone.
void run_on_cpus(pid_t pid, const std::vector<int>& cpus);
// VmHWM of /proc/<pid>/status, in KiB (0 when it cannot be read).
std::uint64_t peak_resident_kib(pid_t pid);

}  // namespace telvo::bench
