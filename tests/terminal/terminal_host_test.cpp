// The terminal host driven in the test's own process over a pseudo-terminal: what it sends and
// what it does to the terminal's mode when it takes the terminal and gives it back, on every way
// out (the end, an ending signal, a stop and a resume, a crash on either thread), and how it
// answers a resize. The ways out that end the process run in a forked child; the parent plays
// the terminal emulator and checks what the child left behind.
#include "host/terminal/terminal_host.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "host/posix/posix_files.hpp"
#include "host/terminal/input_pump.hpp"
#include "host/terminal/key_decoder.hpp"
#include "host/terminal/terminal_probe.hpp"
#include "pty_pair.hpp"
#include "support/model_terminal.hpp"

namespace telvo {
namespace {

using testing::describe_mode;
using testing::describe_wait_status;
using testing::PtyPair;
using testing::same_mode;

// What each kind of terminal is sent: written out here byte by byte, apart from the host's tables.
struct Terminal {
    const char* name;
    TerminalEnvironment environment;
    std::string take;
    std::string give_back;
};
const Terminal terminals[] = {
    {"xterm",
     {"xterm-256color", "truecolor", nullptr},
     "\x1b[?1049h\x1b[?7l\x1b[?25l",
     "\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l"},
    {"linux console in 24-bit colour",
     {"linux", "truecolor", nullptr},
     "\x1b[?1049h\x1b[?7l\x1b[?25l",
     "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l"},
    {"linux console with its palette",
     {"linux", nullptr, nullptr},
     "\x1b[?1049h\x1b[?7l\x1b[?25l",
     "\x1b[?2026l\x1b]R\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l"},
};
const Terminal& xterm = terminals[0];

// A screen with something on it, so that a repaint can be told from nothing.
struct Screen {
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries];
    Screen() {
        for (Cell& cell : cells) cell = Cell{0x20, 0x07};
        const char* text = "Press any key to continue";
        for (int i = 0; text[i] != '\0'; ++i)
            cells[24 * screen_columns + 23 + i] = Cell{static_cast<std::uint8_t>(text[i]), 0x1E};
        cells[0] = Cell{0xDB, 0x4F};  // a full block: a glyph of three UTF-8 bytes
        std::memcpy(palette, standard_vga_palette(), sizeof palette);
    }
    Frame frame() const { return Frame{cells, palette, 1, 1, false}; }
};

// The raw mode the host sets: input unprocessed but the interrupt keys still signalling, output
// unprocessed, eight-bit characters, a read returning each byte as it comes, Ctrl-\ a character
// rather than the quit key; nothing else changed.
void expect_raw_mode_of(const termios& found, const termios& raw) {
    const tcflag_t input_cleared = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
    const tcflag_t local_cleared = ECHO | ECHONL | ICANON | IEXTEN;
    EXPECT_EQ(raw.c_iflag, found.c_iflag & ~input_cleared);
    EXPECT_EQ(raw.c_oflag, found.c_oflag & ~static_cast<tcflag_t>(OPOST));
    EXPECT_EQ(raw.c_lflag, found.c_lflag & ~local_cleared);
    EXPECT_NE(raw.c_lflag & ISIG, 0U) << "Ctrl-C and Ctrl-Z must still signal the program";
    EXPECT_EQ(raw.c_cflag, (found.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_cc[VINTR], found.c_cc[VINTR]);
    EXPECT_EQ(raw.c_cc[VSUSP], found.c_cc[VSUSP]);
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
}

TEST(TerminalHostTakeTest, SendsTheStepsAndSetsRawModeThenGivesBothBack) {
    for (const Terminal& kind : terminals) {
        SCOPED_TRACE(kind.name);
        PtyPair pty;
        const termios found = pty.mode();
        {
            TerminalHost host(pty.terminal(), pty.terminal(), kind.environment, monotonic_clock_us);
            EXPECT_EQ(pty.read_available(), "") << "made, the host has taken nothing yet";
            ASSERT_TRUE(host.take());
            EXPECT_EQ(pty.read_available(), kind.take);
            expect_raw_mode_of(found, pty.mode());

            host.give_back();
            EXPECT_EQ(pty.read_available(), kind.give_back);
            EXPECT_TRUE(same_mode(pty.mode(), found)) << describe_mode(pty.mode()) << " for " << describe_mode(found);
            host.give_back();
            EXPECT_EQ(pty.read_available(), "") << "a second give-back sends nothing";
        }
        EXPECT_EQ(pty.read_available(), "");
    }
}

TEST(TerminalHostTakeTest, TheEndOfTheHostGivesTheTerminalBackAndTheSignalsTheirHandlers) {
    PtyPair pty;
    const termios found = pty.mode();
    struct sigaction before {};
    ::sigaction(SIGWINCH, nullptr, &before);
    {
        TerminalHost host(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
        ASSERT_TRUE(host.take());
        TerminalHost second(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
        EXPECT_FALSE(second.take()) << "the signals reach one host at a time";
        pty.read_available();
    }
    EXPECT_EQ(pty.read_available(), xterm.give_back);
    EXPECT_TRUE(same_mode(pty.mode(), found));
    struct sigaction after {};
    ::sigaction(SIGWINCH, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    TerminalHost next(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
    EXPECT_TRUE(next.take()) << "a host that has ended lets the next take the signals";
}

// The frame `screen` as a terminal of 80 x 25 shows it after `bytes`: every cell compared.
void expect_screen_shown(std::string_view bytes, const Screen& screen) {
    testing::ModelTerminal model(screen_columns, screen_rows);
    model.feed(bytes);
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell cell = screen.cells[(row - 1) * screen_columns + column - 1];
            ASSERT_EQ(model.at(column, row).glyph, cp437_code_point(cell.character))
                << "column " << column << ", row " << row;
        }
    }
}

TEST(TerminalHostResizeTest, ASmallTerminalGetsTheNoticeAndTheScreenComesBackWholeAtFullSize) {
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
    ASSERT_TRUE(host.take());
    pty.read_available();
    const Screen screen;
    host.present(screen.frame());
    expect_screen_shown(pty.read_until("\x1b[?2026l"), screen);
    host.present(screen.frame());
    EXPECT_EQ(pty.read_available(), "") << "the same frame again costs nothing";

    pty.resize(50, 10);
    ::raise(SIGWINCH);
    host.sleep_until_us(host.now_us(), screen.frame());  // a wait: the resize is acted on
    const std::string notice = pty.read_until("\x1b[?2026l");
    EXPECT_NE(notice.find("telvo-appgen needs a terminal of 80 x 25."), std::string::npos) << notice;
    EXPECT_NE(notice.find("This one is 50 x 10."), std::string::npos) << notice;
    EXPECT_EQ(notice.find("Press any key"), std::string::npos) << "the screen is not drawn on a small terminal";

    pty.resize(80, 25);
    ::raise(SIGWINCH);
    host.sleep_until_us(host.now_us(), screen.frame());  // a wait: the resize is acted on
    const std::string repaint = pty.read_until("\x1b[?2026l");
    EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos) << "the notice is cleared away";
    expect_screen_shown(repaint, screen);
}

// --- the terminal must be the controlling terminal ---------------------------------------------

TEST(TerminalHostStartTest, ATerminalThatIsNotTheControllingTerminalIsRefused) {
    PtyPair own, others;
    // `others` is the controlling terminal of a session of its own, as another user's shell is.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other_session = ::fork();
    if (other_session == 0) {
        ::setsid();
        const char ok = ::ioctl(others.terminal(), TIOCSCTTY, 0) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    PtyPair nobodys;
    enum Expected { taken, no_controlling_terminal, not_the_controlling_one };
    const struct {
        const char* name;
        bool own_session_on_own_terminal;  // else a session with no controlling terminal (setsid)
        int in_fd, out_fd;
        Expected expected;
    } cases[] = {
        {"its own terminal", true, own.terminal(), own.terminal(), taken},
        {"no controlling terminal", false, own.terminal(), own.terminal(), no_controlling_terminal},
        {"another session's terminal", true, others.terminal(), others.terminal(), not_the_controlling_one},
        {"keys from its own, the screen on another session's", true, own.terminal(), others.terminal(),
         not_the_controlling_one},
        {"the screen on its own, keys from another session's", true, others.terminal(), own.terminal(),
         not_the_controlling_one},
        {"a terminal that is nobody's controlling terminal", true, nobodys.terminal(), nobodys.terminal(),
         not_the_controlling_one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            if (c.own_session_on_own_terminal && ::ioctl(own.terminal(), TIOCSCTTY, 0) != 0) std::_Exit(10);
            const char* refusal = TerminalHost::controlling_terminal_refusal(c.in_fd, c.out_fd);
            if (refusal == nullptr) std::_Exit(taken);
            if (std::strchr(refusal, '\n') != nullptr || std::strstr(refusal, "Ctrl-C") == nullptr) std::_Exit(11);
            if (std::strstr(refusal, "has no controlling terminal") != nullptr) std::_Exit(no_controlling_terminal);
            if (std::strstr(refusal, "is not its controlling terminal") != nullptr) std::_Exit(not_the_controlling_one);
            std::_Exit(12);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.expected) << describe_wait_status(status);
    }
    ::kill(other_session, SIGKILL);
    ::waitpid(other_session, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// --- the ways out that end the process, each in a child ---------------------------------------

// Reads what the child writes until it has ended, or stopped when `until_stopped` (it is then
// left stopped); returns its wait status.
int wait_child(PtyPair& pty, std::string& output, pid_t pid, bool until_stopped) {
    int status = 0;
    for (int waited = 0; waited < 20'000; waited += 10) {
        output += pty.read_available(10);
        const pid_t done = ::waitpid(pid, &status, WNOHANG | (until_stopped ? WUNTRACED : 0));
        if (done == pid) {
            output += pty.read_available();
            return status;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child did not finish";
    return status;
}

// Runs `child` in a forked process on the pty's terminal while the parent reads what it writes.
template <typename Child>
int fork_child(PtyPair& pty, std::string& output, Child child, pid_t& pid, bool until_stopped = false) {
    pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);  // a group of its own, whose stop is not ignored as an orphan's would be
        child();
        std::_Exit(0);
    }
    return wait_child(pty, output, pid, until_stopped);
}

TEST(TerminalHostEndTest, EndProcessGivesTheTerminalBackThenWritesTheLastLinesAndExits) {
    PtyPair pty;
    const termios found = pty.mode();
    const Screen screen;
    std::string output;
    pid_t pid = 0;
    const int status = fork_child(
        pty, output,
        [&] {
            TerminalHost host(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
            host.take();
            host.present(screen.frame());
            host.end_process(3, screen.frame());
        },
        pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << describe_wait_status(status);
    const std::size_t given_back = output.find(xterm.give_back);
    ASSERT_NE(given_back, std::string::npos) << output;
    // The terminal's own output processing is back by then: its ONLCR makes each line end \r\r\n.
    EXPECT_NE(output.find("Press any key to continue\x1b[0m\r\r\n", given_back), std::string::npos)
        << "the last lines follow the give-back, on the normal screen: " << ::testing::PrintToString(output);
    EXPECT_TRUE(same_mode(pty.mode(), found)) << describe_mode(pty.mode());
}

// The waits the program spends its time in, each as the driver uses the host.
enum class Stage { pulse, carousel, form };
struct StageCase {
    const char* name;
    Stage stage;
};
constexpr StageCase stages[] = {
    {"the pulsing wait", Stage::pulse}, {"the carousel", Stage::carousel}, {"a form", Stage::form}};

void pulse_hook() {}

// Shows `screen`, then waits in `stage` for ever.
[[noreturn]] void run_stage(TerminalHost& host, const Screen& screen, Stage stage) {
    host.present(screen.frame());
    switch (stage) {
    case Stage::pulse:  // the tick thread changes the palette while the main flow waits for a key
        host.start_tick(pulse_hook);
        for (;;) host.read_key(screen.frame());
    case Stage::carousel:  // a pass every 75 ms, looking for a key between
        for (;;) {
            host.sleep_until_us(host.now_us() + 75'000, screen.frame());
            if (host.key_available()) host.read_key(screen.frame());
        }
    case Stage::form:
        for (;;) host.read_key(screen.frame());
    }
    std::_Exit(100);
}

// ThreadSanitizer's own signal handling can fail its internal checks when a crash signal is sent
// from outside to a process whose threads it watches; those cases run in the plain and the
// AddressSanitizer builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool under_thread_sanitizer = true;
#else
constexpr bool under_thread_sanitizer = false;
#endif
#else
constexpr bool under_thread_sanitizer = false;
#endif

bool takes_the_crash_path(int signal_number) {
    return signal_number == SIGTRAP || signal_number == SIGSYS || signal_number == SIGSEGV || signal_number == SIGABRT ||
           signal_number == SIGBUS || signal_number == SIGFPE || signal_number == SIGILL;
}

void exit_quietly(int) { std::_Exit(0); }

// Whether `signal_number` ends a process that leaves it at its default action, as the kernel
// decides it: a child with every signal at its default is sent it, then a signal it catches by
// exiting with status 0 (a real-time one, numbered above every standard signal, so that a
// pending one that dumps core is taken first). Dying of the first means it ends a process; the
// exit means it was ignored; a stop, that it stops one.
bool ends_a_process_by_default(int signal_number) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    const int catcher = signal_number == SIGRTMAX ? SIGRTMAX - 1 : SIGRTMAX;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        ::signal(catcher, exit_quietly);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(pid, signal_number);
    ::kill(pid, catcher);
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == signal_number : WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ::strsignal(signal_number) << ": " << describe_wait_status(status);
    return WIFSIGNALED(status);
}

TEST(TerminalHostEndTest, EverySignalThatEndsAProcessGivesTheTerminalBackAndTheProcessDiesOfIt) {
    // Every signal number the kernel ends a process with by default, sent from outside as kill,
    // a timer, the kernel's CPU limit or a ready descriptor would: those recorded and acted on in
    // the main flow, and the faults taken by the crash handler. SIGPIPE and SIGXFSZ are ignored,
    // as the program ignores them: the program carries on through them.
    std::vector<int> signals;
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || !ends_a_process_by_default(s)) continue;
        struct sigaction found {};
        if (::sigaction(s, nullptr, &found) != 0) {
            std::printf("note: signal %d is kept by the C library (sigaction refuses it), so no program can "
                        "give its terminal back on it\n",
                        s);
            continue;
        }
        signals.push_back(s);
    }
    for (const int s : {SIGHUP, SIGINT, SIGTERM, SIGIO, SIGPWR, SIGSTKFLT, SIGSYS, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX})
        ASSERT_NE(std::find(signals.begin(), signals.end(), s), signals.end()) << ::strsignal(s) << " not found";
    for (const int s : {SIGCHLD, SIGURG, SIGWINCH, SIGCONT, SIGTSTP, SIGTTIN})
        ASSERT_EQ(std::find(signals.begin(), signals.end(), s), signals.end()) << ::strsignal(s) << " found";
    for (const StageCase& stage : stages) {
        for (const int signal_number : signals) {
            if (under_thread_sanitizer && takes_the_crash_path(signal_number)) {
                std::printf("note: %s in %s skipped under ThreadSanitizer (run in the other builds)\n",
                            ::strsignal(signal_number), stage.name);
                continue;
            }
            SCOPED_TRACE(std::to_string(signal_number) + " " + ::strsignal(signal_number) + " in " + stage.name);
            const bool ignored = signal_number == SIGPIPE || signal_number == SIGXFSZ;
            PtyPair pty;
            const termios found = pty.mode();
            const Screen screen;
            pid_t pid = ::fork();
            if (pid == 0) {
                ::setpgid(0, 0);
                const rlimit no_core{0, 0};
                ::setrlimit(RLIMIT_CORE, &no_core);
                TerminalHost host(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
                host.take();
                posix_ignore_write_signals();  // as the program's start does
                run_stage(host, screen, stage.stage);
            }
            std::string output = pty.read_until("\x1b[?2026l");
            ASSERT_NE(output.find("\x1b[?2026l"), std::string::npos) << "the child drew nothing";
            ::kill(pid, signal_number);
            int ending = signal_number;
            if (ignored) {
                // Still running after it: a resize after it is answered by the size notice.
                pty.resize(50, 10);
                ::kill(pid, SIGWINCH);
                output += pty.read_until("This one is 50 x 10.");
                ASSERT_NE(output.find("This one is 50 x 10."), std::string::npos) << "ended by an ignored signal";
                ending = SIGTERM;
                ::kill(pid, ending);
            }
            const int status = wait_child(pty, output, pid, false);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending) << describe_wait_status(status);
            ASSERT_GE(output.size(), xterm.give_back.size());
            EXPECT_EQ(output.substr(output.size() - xterm.give_back.size()), xterm.give_back) << "the last bytes";
            EXPECT_TRUE(same_mode(pty.mode(), found)) << describe_mode(pty.mode());
        }
    }
}

std::atomic<int> crash_signal{0};
void crash_on_the_tick() { ::raise(crash_signal.load()); }

TEST(TerminalHostCrashTest, ACrashSignalSendsTheGiveBackStringAndRestoresTheMode) {
    struct Crash {
        int signal_number;
        bool on_the_tick;
    };
    const Crash crashes[] = {{SIGSEGV, false}, {SIGABRT, false}, {SIGBUS, false}, {SIGFPE, false}, {SIGILL, false},
                             {SIGTRAP, false}, {SIGSYS, false},  {SIGSEGV, true}, {SIGABRT, true}, {SIGTRAP, true}};
    for (const Terminal& kind : {terminals[0], terminals[2]}) {
        for (const Crash crash : crashes) {
            SCOPED_TRACE(std::string(kind.name) + ", " + ::strsignal(crash.signal_number) +
                         (crash.on_the_tick ? " on the tick thread" : " on the main flow"));
            PtyPair pty;
            const termios found = pty.mode();
            std::string output;
            pid_t pid = 0;
            const int status = fork_child(
                pty, output,
                [&] {
                    TerminalHost host(pty.terminal(), pty.terminal(), kind.environment, monotonic_clock_us);
                    host.take();
                    if (crash.on_the_tick) {
                        crash_signal.store(crash.signal_number);
                        host.start_tick(crash_on_the_tick);
                        for (;;) ::pause();
                    }
                    ::raise(crash.signal_number);
                    std::_Exit(100);  // not reached
                },
                pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == crash.signal_number) << describe_wait_status(status);
            EXPECT_EQ(output, kind.take + kind.give_back);
            EXPECT_TRUE(same_mode(pty.mode(), found)) << describe_mode(pty.mode()) << " for " << describe_mode(found);
        }
    }
}

TEST(TerminalHostStopTest, CtrlZGivesTheTerminalBackAndTheResumeTakesItAgainAndRepaints) {
    PtyPair pty;
    const termios found = pty.mode();
    const Screen screen;
    std::string output;
    pid_t pid = 0;
    int status = fork_child(
        pty, output,
        [&] {
            TerminalHost host(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
            host.take();
            host.present(screen.frame());
            ::raise(SIGTSTP);  // as Ctrl-Z does: recorded...
            // ...and acted on at a wait: given back, stopped until SIGCONT, taken again
            host.sleep_until_us(host.now_us(), screen.frame());
            host.give_back();
        },
        pid, true);
    ASSERT_TRUE(WIFSTOPPED(status)) << describe_wait_status(status);
    ASSERT_GE(output.size(), xterm.give_back.size());
    EXPECT_EQ(output.substr(output.size() - xterm.give_back.size()), xterm.give_back);
    EXPECT_TRUE(same_mode(pty.mode(), found)) << describe_mode(pty.mode());

    // While it is stopped the user changes the terminal's mode: that is the mode it gives back next.
    termios changed = found;
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    changed.c_cc[VERASE] = 0x08;
    pty.set_mode(changed);
    output.clear();
    ::kill(pid, SIGCONT);
    status = wait_child(pty, output, pid, false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe_wait_status(status);
    ASSERT_EQ(output.rfind(xterm.take, 0), 0U) << "taken again first: " << output.substr(0, 40);
    const std::size_t repaint_end = output.find("\x1b[?2026l", xterm.take.size());
    ASSERT_NE(repaint_end, std::string::npos);
    expect_screen_shown(output.substr(xterm.take.size(), repaint_end - xterm.take.size()), screen);
    EXPECT_EQ(output.substr(output.size() - xterm.give_back.size()), xterm.give_back);
    EXPECT_TRUE(same_mode(pty.mode(), changed)) << describe_mode(pty.mode()) << " for " << describe_mode(changed);
}

// --- a stop the host does not see (kill -STOP), in the foreground and in the background -------

// The process `pid` (any process, not only a child) is stopped.
bool stopped_now(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(stat.c_str(), "r");
    if (f == nullptr) return false;
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* state = std::strrchr(text, ')');
    return n > 0 && state != nullptr && (state[2] == 'T' || state[2] == 't');
}

bool wait_stopped(pid_t pid) {
    for (int waited = 0; waited < 10'000; waited += 5) {
        if (stopped_now(pid)) return true;
        ::usleep(5000);
    }
    return false;
}

// The program's loop for the stop tests: a key read ends it, given back, with the key as status.
[[noreturn]] void read_one_key(TerminalHost& host, const Screen& screen) {
    host.present(screen.frame());
    const std::uint8_t key = host.read_key(screen.frame());
    host.give_back();
    std::_Exit(key);
}

TEST(TerminalHostStopTest, AStopFromOutsideThenAContinueTakesTheTerminalAgainAndRepaints) {
    // As kill -STOP then fg: the shell has put its own mode back meanwhile, or (stopped and
    // continued from elsewhere) nobody has touched the terminal.
    for (const bool shell_sets_its_mode : {true, false}) {
        SCOPED_TRACE(shell_sets_its_mode ? "the shell set its mode meanwhile" : "the terminal untouched");
        PtyPair pty;
        const termios found = pty.mode();
        const Screen screen;
        std::string output;
        pid_t pid = 0;
        int status = fork_child(
            pty, output,
            [&] {
                TerminalHost host(pty.terminal(), pty.terminal(), xterm.environment, monotonic_clock_us);
                host.take();
                host.present(screen.frame());
                ::raise(SIGSTOP);
                read_one_key(host, screen);
            },
            pid, true);
        ASSERT_TRUE(WIFSTOPPED(status)) << describe_wait_status(status);
        const termios raw = pty.mode();
        if (shell_sets_its_mode) pty.set_mode(found);
        output.clear();
        ::kill(pid, SIGCONT);
        output = pty.read_until("\x1b[?2026l");
        ASSERT_EQ(output.rfind(xterm.take, 0), 0U)
            << "taken again first: " << ::testing::PrintToString(output.substr(0, 40));
        expect_screen_shown(output.substr(xterm.take.size()), screen);
        EXPECT_TRUE(same_mode(pty.mode(), raw)) << "raw mode again: " << describe_mode(pty.mode());
        pty.type("k");  // read at once, not echoed, no Enter needed
        output.clear();
        status = wait_child(pty, output, pid, false);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 'k') << describe_wait_status(status);
        EXPECT_EQ(output, xterm.give_back) << "no echo: only the give-back";
        EXPECT_TRUE(same_mode(pty.mode(), found))
            << "the user's mode given back, not the host's own: " << describe_mode(pty.mode());
    }
}

// A session of its own on the pty, as a shell with job control has: the "shell" is a child that
// makes the pty its controlling terminal and runs the program in a process group of its own in
// the foreground, then hands the terminal between the two groups when the test asks.
class JobControlSession {
public:
    // `program` runs in the program's process with the host taken.
    JobControlSession(PtyPair& pty, const std::function<void(TerminalHost&)>& program) : pty_(pty) {
        int commands[2], replies[2];
        EXPECT_EQ(::pipe(commands), 0);
        EXPECT_EQ(::pipe(replies), 0);
        shell_ = ::fork();
        if (shell_ == 0) {
            ::close(commands[1]);
            ::close(replies[0]);
            run_shell(commands[0], replies[1], program);
        }
        ::close(commands[0]);
        ::close(replies[1]);
        commands_ = commands[1];
        replies_ = replies[0];
        EXPECT_EQ(::read(replies_, &program_, sizeof program_), static_cast<ssize_t>(sizeof program_));
    }
    ~JobControlSession() {
        ::kill(program_, SIGKILL);
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, nullptr, 0);
        ::close(commands_);
        ::close(replies_);
    }
    pid_t program() const { return program_; }
    // The terminal's foreground group becomes the shell's ('s') or the program's ('p').
    void hand_terminal_to(char who) {
        ASSERT_EQ(::write(commands_, &who, 1), 1);
        char done = 0;
        ASSERT_EQ(::read(replies_, &done, 1), 1);
    }
    // The program's wait status as the shell saw it.
    int wait_program(std::string& output) {
        const char wait = 'w';
        EXPECT_EQ(::write(commands_, &wait, 1), 1);
        int status = 0;
        ::fcntl(replies_, F_SETFL, O_NONBLOCK);
        for (int waited = 0; waited < 20'000; waited += 10) {
            output += pty_.read_available(10);
            if (::read(replies_, &status, sizeof status) == static_cast<ssize_t>(sizeof status)) {
                output += pty_.read_available();
                return status;
            }
        }
        ADD_FAILURE() << "the program did not end";
        return -1;
    }

private:
    [[noreturn]] void run_shell(int commands, int replies, const std::function<void(TerminalHost&)>& body) {
        ::setsid();
        if (::ioctl(pty_.terminal(), TIOCSCTTY, 0) != 0) std::_Exit(120);
        ::signal(SIGTTOU, SIG_IGN);
        const pid_t program = ::fork();
        if (program == 0) {
            ::setpgid(0, 0);
            ::signal(SIGTTOU, SIG_DFL);
            while (::tcgetpgrp(pty_.terminal()) != ::getpgrp()) ::usleep(1000);
            TerminalHost host(pty_.terminal(), pty_.terminal(), xterm.environment, monotonic_clock_us);
            host.take();
            body(host);
            std::_Exit(101);
        }
        ::setpgid(program, program);
        ::tcsetpgrp(pty_.terminal(), program);
        [[maybe_unused]] ssize_t n = ::write(replies, &program, sizeof program);
        for (char command = 0; ::read(commands, &command, 1) == 1;) {
            if (command == 'w') {
                int status = 0;
                ::waitpid(program, &status, 0);
                n = ::write(replies, &status, sizeof status);
                continue;
            }
            ::tcsetpgrp(pty_.terminal(), command == 's' ? ::getpgrp() : program);
            n = ::write(replies, &command, 1);
        }
        std::_Exit(0);
    }

    PtyPair& pty_;
    pid_t shell_ = -1;
    pid_t program_ = -1;
    int commands_ = -1;
    int replies_ = -1;
};

TEST(TerminalHostStopTest, ContinuedInTheBackgroundItDrawsNothingUntilItOwnsTheTerminalAgain) {
    // kill -STOP, the shell takes the terminal and sets its own mode, kill -CONT: the program
    // runs on in the background. Then fg: the terminal is handed back, with SIGCONT (as a shell
    // sends it) or without (found by the host's own look now and then).
    for (const bool fg_sends_sigcont : {true, false}) {
        SCOPED_TRACE(fg_sends_sigcont ? "fg with SIGCONT" : "the terminal handed back alone");
        PtyPair pty;
        const termios found = pty.mode();
        const Screen screen;
        JobControlSession session(pty, [&](TerminalHost& host) { read_one_key(host, screen); });
        ASSERT_GT(session.program(), 0);
        std::string output = pty.read_until("\x1b[?2026l");
        ASSERT_NE(output.find(xterm.take), std::string::npos) << "the program did not start";

        ::kill(session.program(), SIGSTOP);
        ASSERT_TRUE(wait_stopped(session.program()));
        session.hand_terminal_to('s');
        pty.set_mode(found);
        ::kill(session.program(), SIGCONT);
        EXPECT_EQ(pty.read_available(700), "") << "nothing drawn over the shell";
        EXPECT_TRUE(same_mode(pty.mode(), found)) << "the shell's mode left alone: " << describe_mode(pty.mode());
        EXPECT_FALSE(stopped_now(session.program())) << "stopped again by a read or a write in the background";

        session.hand_terminal_to('p');
        if (fg_sends_sigcont) ::kill(session.program(), SIGCONT);
        output = pty.read_until("\x1b[?2026l");
        ASSERT_NE(output.find(xterm.take), std::string::npos)
            << "not taken again: " << ::testing::PrintToString(output);
        expect_screen_shown(output.substr(output.find(xterm.take) + xterm.take.size()), screen);
        const termios raw = pty.mode();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0U) << "raw mode again: " << describe_mode(raw);
        pty.type("k");
        output.clear();
        const int status = session.wait_program(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 'k') << describe_wait_status(status);
        EXPECT_EQ(output, xterm.give_back);
        EXPECT_TRUE(same_mode(pty.mode(), found)) << describe_mode(pty.mode());
    }
}

// --- Ctrl-C behind a paste far beyond the read-ahead ------------------------------------------

TEST(TerminalHostPasteTest, CtrlCAfterAPasteFarBeyondTheReadAheadIsActedOnAtTheNextWait) {
    // Keys taken slowly, as the carousel takes them: one a millisecond. The terminal is the
    // program's controlling terminal, so the Ctrl-C typed after the paste is the line
    // discipline's SIGINT, which it can send only once it has taken the byte in.
    constexpr std::size_t paste_bytes = 2 << 20;
    struct Shared {
        std::atomic<std::uint64_t> keys_taken;
        std::atomic<std::uint64_t> dropped;
    };
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{{0}, {0}};
    PtyPair pty;
    const termios found = pty.mode();
    const Screen screen;
    JobControlSession session(pty, [&](TerminalHost& host) {
        host.present(screen.frame());
        for (;;) {
            host.sleep_until_us(host.now_us() + 1000, screen.frame());
            if (host.key_available()) {
                host.read_key(screen.frame());
                shared->keys_taken.fetch_add(1);
            }
            shared->dropped.store(TerminalProbe::dropped_input_bytes(host));
        }
    });
    std::string output = pty.read_until("\x1b[?2026l");
    ASSERT_NE(output.find(xterm.take), std::string::npos) << "the program did not start";

    std::string paste(paste_bytes, 'p');
    std::string_view left = paste;
    const std::uint64_t give_up_us = monotonic_clock_us() + 60'000'000;
    while (!left.empty() && monotonic_clock_us() < give_up_us) {
        const ssize_t n = ::write(pty.master(), left.data(), left.size());
        if (n > 0) left.remove_prefix(static_cast<std::size_t>(n));
        pty.read_available();
        pollfd writable{pty.master(), POLLOUT, 0};
        ::poll(&writable, 1, 10);
    }
    ASSERT_TRUE(left.empty()) << "the terminal stopped taking the paste after " << paste_bytes - left.size()
                              << " bytes: the program no longer reads it";
    // All the paste but what the read-ahead and the decoder kept is read and dropped, and the
    // count is told (noted by the program after each key, so looked for a while).
    const auto dropped_enough = [&] {
        return shared->dropped.load() + shared->keys_taken.load() + InputPump::read_ahead_capacity +
                   KeyDecoder::queue_capacity >=
               paste_bytes;
    };
    for (int waited = 0; !dropped_enough() && waited < 20'000; waited += 10) {
        pty.read_available();
        ::usleep(10'000);
    }
    EXPECT_TRUE(dropped_enough()) << "dropped " << shared->dropped.load() << ", taken " << shared->keys_taken.load();
    const std::uint64_t taken_at_paste_end = shared->keys_taken.load();
    pty.type("\x03");
    const int status = session.wait_program(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << describe_wait_status(status);
    const std::uint64_t taken = shared->keys_taken.load();
    EXPECT_LT(taken, taken_at_paste_end + InputPump::read_ahead_capacity / 4)
        << "the Ctrl-C waited for the pasted keys to be taken: " << taken << " keys taken";
    const std::uint64_t dropped = shared->dropped.load();
    EXPECT_LE(dropped, paste_bytes);
    ASSERT_GE(output.size(), xterm.give_back.size());
    EXPECT_EQ(output.substr(output.size() - xterm.give_back.size()), xterm.give_back);
    EXPECT_TRUE(same_mode(pty.mode(), found)) << describe_mode(pty.mode());
    ::munmap(memory, sizeof(Shared));
}

}  // namespace
}  // namespace telvo
