// Output that nobody reads, over each transport the terminal host writes to (a pseudo-terminal,
// a board's telnet socket, a pipe): the program keeps its times (the idle limit ends it as a
// hang-up does, on time), output that does not drain ends it after the stall's bound, and the
// descriptor it was given keeps its flags whatever way it ends, SIGKILL included. Each session
// runs in a forked child; the parent holds the other end and never reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "console/console.hpp"
#include "host/posix/clock.hpp"
#include "host/terminal/door/door.hpp"
#include "host/terminal/door/telnet_transport.hpp"
#include "host/terminal/terminal_host.hpp"
#include "host/terminal/terminal_probe.hpp"
#include "pty_pair.hpp"

namespace telvo {
namespace {

using testing::describe_wait_status;

enum class Way { pty, telnet_socket, pipe };
struct WayCase {
    const char* name;
    Way way;
};
constexpr WayCase ways[] = {{"a pseudo-terminal", Way::pty},
                            {"a board's telnet socket", Way::telnet_socket},
                            {"a pipe", Way::pipe}};

std::uint64_t now_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000U + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000U;
}

// A screen whose every cell changes from one frame to the next, so that each frame is a
// repaint's worth of bytes and the other end's buffer is full within a few of them.
struct ChangingScreen {
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries];
    int turn = 0;
    ChangingScreen() { std::memcpy(palette, standard_vga_palette(), sizeof palette); }
    Frame next() {
        ++turn;
        for (int i = 0; i < screen_cells; ++i)
            cells[i] = Cell{static_cast<std::uint8_t>('A' + (i + turn) % 26), static_cast<std::uint8_t>(1 + (i + turn) % 15)};
        return Frame{cells, palette, 1, 1, false};
    }
};

// One session whose output goes nowhere: the child's end of it, and the parent's, which is
// never read.
struct Session {
    Way way;
    std::unique_ptr<testing::PtyPair> pty;
    int given_out = -1;  // what the host is given to write to
    int given_in = -1;
    int other_out = -1;  // the parent's ends
    int other_in = -1;

    explicit Session(Way w) : way(w) {
        if (way == Way::pty) {
            pty = std::make_unique<testing::PtyPair>();
            given_out = given_in = pty->terminal();
        } else if (way == Way::telnet_socket) {
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
                given_out = given_in = fds[0];
                other_out = other_in = fds[1];
            }
        } else {
            int out[2];
            int in[2];
            if (::pipe(out) == 0 && ::pipe(in) == 0) {
                given_out = out[1];
                other_out = out[0];
                given_in = in[0];
                other_in = in[1];
            }
        }
    }

    // In the child: the host over the session's transport, taken, then frames for ever.
    [[noreturn]] void run(std::uint64_t idle_us, std::uint64_t stall_limit_us) const {
        static door::DoorPolicy policy(door::Charset::cp437);
        TerminalHost* host = nullptr;
        const TerminalEnvironment environment{"xterm-256color", "truecolor", nullptr};
        if (way == Way::pty) {
            host = new TerminalHost(given_in, given_out, environment, monotonic_clock_us);
        } else if (way == Way::telnet_socket) {
            host = new TerminalHost(std::make_unique<door::TelnetTransport>(given_out), environment,
                                    monotonic_clock_us, policy);
        } else {
            host = new TerminalHost(std::make_unique<door::StreamTransport>(given_in, given_out), environment,
                                    monotonic_clock_us, policy);
        }
        if (!host->take()) std::_Exit(101);
        if (stall_limit_us != 0) TerminalProbe::set_stall_limit_us(*host, stall_limit_us);
        host->set_idle_limit_us(idle_us);
        ChangingScreen screen;
        for (;;) {
            host->present(screen.next());
            host->sleep_until_us(host->now_us() + 5'000, screen.next());
        }
    }

    // Forks the session; the child's pid.
    pid_t start(std::uint64_t idle_us, std::uint64_t stall_limit_us) const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            run(idle_us, stall_limit_us);
        }
        return pid;
    }
};

// Waits for `pid` at most `limit_ms`; the wait status, or -1 (the child killed) when it did not end.
int wait_at_most(pid_t pid, std::uint64_t limit_ms) {
    const std::uint64_t until = now_ms() + limit_ms;
    int status = 0;
    while (now_ms() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// A hang-up as the session's parent sees it: the program on its own terminal dies of SIGHUP; a
// board's door exits with status 129 (it never sends itself a signal).
::testing::AssertionResult ended_as_hang_up(Way way, int status) {
    const bool ok = way == Way::pty ? WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP
                                    : WIFEXITED(status) && WEXITSTATUS(status) == 129;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe_wait_status(status);
}

class OutputStallTest : public ::testing::TestWithParam<WayCase> {};

TEST_P(OutputStallTest, TheIdleLimitEndsASessionWhoseOutputNobodyReadsOnTimeAndTheFlagsStay) {
    const Session session(GetParam().way);
    ASSERT_GE(session.given_out, 0);
    const int flags_before = ::fcntl(session.given_out, F_GETFL);
    const std::uint64_t started = now_ms();
    const pid_t pid = session.start(50'000, 0);
    ASSERT_GT(pid, 0);
    const int status = wait_at_most(pid, 5'000);
    const std::uint64_t took_ms = now_ms() - started;
    ASSERT_NE(status, -1) << "still running after 5 s";
    EXPECT_TRUE(ended_as_hang_up(GetParam().way, status));
    EXPECT_LT(took_ms, 5'000U);
    EXPECT_EQ(::kill(-pid, 0), -1) << "a process of the session is left";
    EXPECT_EQ(::fcntl(session.given_out, F_GETFL), flags_before);
}

TEST_P(OutputStallTest, KilledInMidStallTheGivenDescriptorKeepsItsFlags) {
    const Session session(GetParam().way);
    ASSERT_GE(session.given_out, 0);
    const int flags_before = ::fcntl(session.given_out, F_GETFL);
    ASSERT_EQ(flags_before & O_NONBLOCK, 0);
    const pid_t pid = session.start(0, 0);
    ASSERT_GT(pid, 0);
    ::usleep(500'000);  // long enough for the other end to be full and the program stalled
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(::fcntl(session.given_out, F_GETFL), flags_before);
    if (session.given_in != session.given_out) {
        EXPECT_EQ(::fcntl(session.given_in, F_GETFL) & O_NONBLOCK, 0);
    }
}

// The stall's bound, shortened here to one second: the test of its real length follows.
TEST_P(OutputStallTest, OutputThatDoesNotDrainEndsTheSessionAsAHangUpAfterTheBound) {
    const Session session(GetParam().way);
    ASSERT_GE(session.given_out, 0);
    const std::uint64_t started = now_ms();
    const pid_t pid = session.start(0, 1'000'000);
    ASSERT_GT(pid, 0);
    const int status = wait_at_most(pid, 10'000);
    const std::uint64_t took_ms = now_ms() - started;
    ASSERT_NE(status, -1) << "still running after 10 s";
    EXPECT_TRUE(ended_as_hang_up(GetParam().way, status));
    EXPECT_GE(took_ms, 1'000U);
    EXPECT_LT(took_ms, 3'500U) << "the bound, then at most a second's wait for the way out's bytes";
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputStallTest, ::testing::ValuesIn(ways),
                         [](const ::testing::TestParamInfo<WayCase>& way) {
                             std::string name;
                             for (const char* c = way.param.name; *c != '\0'; ++c)
                                 if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) name += *c;
                             return name;
                         });

// The bound as it is: 30 s after output stalled (within the first frames), give or take 2 s.
TEST(OutputStallRealTimeTest, APseudoTerminalNobodyReadsEndsThirtySecondsAfterItsOutputStalled) {
    const Session session(Way::pty);
    const std::uint64_t started = now_ms();
    const pid_t pid = session.start(0, 0);
    ASSERT_GT(pid, 0);
    const int status = wait_at_most(pid, 40'000);
    const std::uint64_t took_ms = now_ms() - started;
    ASSERT_NE(status, -1) << "still running after 40 s";
    EXPECT_TRUE(ended_as_hang_up(Way::pty, status));
    EXPECT_GE(took_ms, output_stall_limit_us / 1000 - 2'000);
    EXPECT_LE(took_ms, output_stall_limit_us / 1000 + 2'000);
}

}  // namespace
}  // namespace telvo
