// The door's telnet transport on the wire, against a peer written here byte by byte over a
// socket pair: the options offered and answered, the window size (80 x 25; 132 x 50, the screen
// centred; 80 x 24, the size notice), the terminal type, and IAC escaped both ways; and the
// terminal host over it, taking and giving back an ANSI-BBS client.
#include "host/terminal/door/telnet_transport.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "console/console.hpp"
#include "host/terminal/door/door.hpp"
#include "host/terminal/terminal_host.hpp"

namespace telvo::door {
namespace {

using namespace std::string_literals;

// The telnet bytes, spelled out.
constexpr char IAC = '\xFF', WILL = '\xFB', WONT = '\xFC', DO = '\xFD', DONT = '\xFE', SB = '\xFA', SE = '\xF0';
constexpr char BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31;

struct SocketPair {
    int door = -1, peer = -1;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            door = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair() {
        if (door >= 0) ::close(door);
        if (peer >= 0) ::close(peer);
    }
    // What the door has sent, once it has been quiet for `quiet_ms`.
    std::string take(int quiet_ms = 50) const {
        std::string out;
        char buffer[65536];
        pollfd readable{peer, POLLIN, 0};
        while (::poll(&readable, 1, quiet_ms) > 0) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    void send(const std::string& bytes) const { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
};

std::string naws(int columns, int rows) {
    return std::string{IAC, SB, NAWS, static_cast<char>(columns >> 8), static_cast<char>(columns & 0xFF),
                       static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF), IAC, SE};
}

// Reads all the door has for the keyboard now.
std::string keys(TelnetTransport& transport) {
    std::string out;
    std::uint8_t buffer[256];
    for (int tries = 0; tries < 20; ++tries) {
        pollfd readable{transport.input_fd(), POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0) break;
        const ssize_t n = transport.read(buffer, sizeof buffer);
        if (n > 0) out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return out;
}

TEST(TelnetDoor, OffersEchoSuppressGoAheadAndBinaryAndAsksForTheSizeAndTheTerminalType) {
    SocketPair pair;
    ASSERT_GE(pair.door, 0);
    TelnetTransport transport(pair.door);
    EXPECT_EQ(pair.take(), (std::string{IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC,
                                        DO, NAWS, IAC, DO, TTYPE}));
    // The client agrees to all, says its size and offers its type: the door asks for the type
    // and answers nothing it has already asked for.
    pair.send(std::string{IAC, DO, ECHO_, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, WILL, NAWS} +
              naws(80, 25) + std::string{IAC, WILL, TTYPE});
    EXPECT_EQ(keys(transport), "");
    EXPECT_EQ(pair.take(), (std::string{IAC, SB, TTYPE, 1, IAC, SE}));
    int columns = 0, rows = 0;
    ASSERT_TRUE(transport.size(columns, rows));
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(transport.take_control_events(), Transport::resized);
    EXPECT_EQ(transport.terminal_type(), nullptr);
    pair.send(std::string{IAC, SB, TTYPE, 0} + "SyncTERM" + std::string{IAC, SE});
    EXPECT_EQ(keys(transport), "");
    ASSERT_NE(transport.terminal_type(), nullptr);
    EXPECT_STREQ(transport.terminal_type(), "SyncTERM");

    // A client that will not: refusals are taken without an argument.
    pair.send(std::string{IAC, DONT, ECHO_, IAC, WONT, BINARY});
    EXPECT_EQ(keys(transport), "");
    EXPECT_EQ(pair.take(), (std::string{IAC, WONT, ECHO_, IAC, DONT, BINARY}));
}

TEST(TelnetDoor, EscapesIacBothWaysAndTakesEnterAndCtrlCAsATerminalWould) {
    SocketPair pair;
    TelnetTransport transport(pair.door);
    pair.take();
    pair.send("a"s + IAC + IAC + "b");  // 0xFF typed (a code page 437 blank) comes doubled
    EXPECT_EQ(keys(transport), "a\xFF" "b");
    ASSERT_EQ(transport.write("x\xFFy", 3), 3);
    EXPECT_EQ(pair.take(), "x\xFF\xFFy");
    // Enter as CR LF, CR NUL or CR alone is one CR; a lone LF is kept.
    pair.send("1\r\n2\r"s + '\0' + "3\r4\n");
    EXPECT_EQ(keys(transport), "1\r2\r3\r4\n");
    // Ctrl-C and Interrupt Process are no keys but an interrupt.
    EXPECT_EQ(transport.take_control_events(), 0U);
    pair.send("q\x03w\x1a");  // and Ctrl-Z has no stop to make
    EXPECT_EQ(keys(transport), "qw");
    EXPECT_EQ(transport.take_control_events(), Transport::interrupted);
    pair.send(std::string{IAC, '\xF4'});
    keys(transport);
    EXPECT_EQ(transport.take_control_events(), Transport::interrupted);
}

TEST(TelnetDoor, ASubnegotiationThatNeverEndsHoldsNoKeys) {
    SocketPair pair;
    TelnetTransport transport(pair.door);
    pair.take();
    // IAC SB, then what is typed: no option the door takes, so no subnegotiation.
    pair.send(std::string{IAC, SB} + "Zq");
    EXPECT_EQ(keys(transport), "Zq");
    // The same split over reads, and an IAC straight after the SB (IAC IAC: 0xFF typed).
    pair.send(std::string{IAC});
    EXPECT_EQ(keys(transport), "");
    pair.send(std::string{SB, IAC, IAC} + "a");
    EXPECT_EQ(keys(transport), "\xFF" "a");
    // A window size with no IAC SE: dropped after 512 bytes, the bytes after them read as typed.
    pair.send(std::string{IAC, SB, NAWS} + std::string(512, '\x01') + "Zq");
    EXPECT_EQ(keys(transport), "Zq");
    int columns = 0, rows = 0;
    EXPECT_FALSE(transport.size(columns, rows)) << "no size taken from it";
    // Long within the limit is still a subnegotiation (IAC IAC in it counted once), and the
    // protocol goes on as before.
    pair.send(std::string{IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE} + "x" + std::string{IAC, SB, TTYPE, 0} + "ANSI" +
              std::string{IAC, SE});
    EXPECT_EQ(keys(transport), "x");
    ASSERT_TRUE(transport.size(columns, rows));
    EXPECT_EQ(columns, 80);
    ASSERT_NE(transport.terminal_type(), nullptr);
    EXPECT_STREQ(transport.terminal_type(), "ANSI");
}

TEST(TelnetDoor, AWriteToAClientThatHasGoneFailsAndTheEndReadsAsEnd) {
    SocketPair pair;
    TelnetTransport transport(pair.door);
    ::close(pair.peer);
    pair.peer = -1;
    std::uint8_t buffer[16];
    const ssize_t n = transport.read(buffer, sizeof buffer);
    EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) << n;
    EXPECT_EQ(transport.write("frame", 5), -1);
    EXPECT_TRUE(transport.write_failure_hangs_up());
}

TEST(TelnetDoor, TheHostDrawsForTheClientsSizeCentredOrTheNoticeAndGivesTheClientBack) {
    SocketPair pair;
    const int door = pair.door;
    pair.door = -1;  // the transport's from here
    {
        DoorPolicy policy(Charset::automatic);
        TerminalHost host(std::make_unique<TelnetTransport>(door), TerminalEnvironment{}, monotonic_clock_us, policy);
        ASSERT_TRUE(host.take());
        const std::string taken = pair.take();
        // Offers, then autowrap off and the cursor hidden; no alternate screen.
        EXPECT_NE(taken.find("\x1b[?7l\x1b[?25l"), std::string::npos);
        EXPECT_EQ(taken.find("\x1b[?1049h"), std::string::npos);

        Cell cells[screen_cells];
        for (Cell& cell : cells) cell = Cell{0x20, 0x07};
        cells[0] = Cell{0xDB, 0x0E};  // a full block in yellow, top left
        cells[1] = Cell{0xFF, 0x17};  // the blank 0xFF, which goes out as IAC IAC
        const Frame frame{cells, standard_vga_palette(), 1, 1, false};

        pair.send(naws(132, 50));
        EXPECT_FALSE(host.key_available());  // reads the size
        host.sleep_until_us(host.now_us(), frame);  // a wait: what the client sent is acted on
        const std::string centred = pair.take();
        // Row 13, column 27: (50 - 25) / 2 and (132 - 80) / 2 rows and columns of margin.
        EXPECT_NE(centred.find("\x1b[13;27H\x1b[1;33m\xDB\x1b[44m\xFF\xFF"), std::string::npos) << centred;
        EXPECT_EQ(centred.find("\x1b[?2026"), std::string::npos);

        pair.send(naws(80, 24));
        EXPECT_FALSE(host.key_available());
        host.sleep_until_us(host.now_us(), frame);  // a wait: what the client sent is acted on
        const std::string notice = pair.take();
        EXPECT_NE(notice.find("telvo-appgen needs a terminal of 80 x 25."), std::string::npos) << notice;
        EXPECT_NE(notice.find("This one is 80 x 24."), std::string::npos) << notice;

        pair.send(naws(80, 25));
        EXPECT_FALSE(host.key_available());
        host.sleep_until_us(host.now_us(), frame);  // a wait: what the client sent is acted on
        EXPECT_NE(pair.take().find("\x1b[H\x1b[1;33m\xDB"), std::string::npos);
    }
    // Given back: the colours, the cursor, autowrap, the screen cleared; no alternate screen.
    EXPECT_EQ(pair.take(), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J");
}

}  // namespace
}  // namespace telvo::door

namespace telvo::door {
namespace {

TEST(StdioDoor, StandardIoThatIsNoTerminalTakesCtrlCAsAnInterruptAndAFailedWriteAsAHangUp) {
    int keys_pipe[2], screen_pipe[2];
    ASSERT_EQ(::pipe(keys_pipe), 0);
    ASSERT_EQ(::pipe(screen_pipe), 0);
    StreamTransport transport(keys_pipe[0], screen_pipe[1]);
    EXPECT_EQ(transport.terminal_fd(), -1);
    EXPECT_TRUE(transport.write_failure_hangs_up());
    ASSERT_EQ(::write(keys_pipe[1], "a\x03" "b\x1a", 4), 4);
    std::uint8_t buffer[16];
    ASSERT_EQ(transport.read(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
    EXPECT_EQ(transport.take_control_events(), Transport::interrupted);
    ASSERT_EQ(::write(keys_pipe[1], "\x03", 1), 1);
    EXPECT_EQ(transport.read(buffer, sizeof buffer), -1);  // nothing typed but the interrupt
    EXPECT_EQ(errno, EAGAIN);
    ::close(keys_pipe[1]);
    EXPECT_EQ(transport.read(buffer, sizeof buffer), 0);
    ::close(screen_pipe[0]);
    void (*found)(int) = ::signal(SIGPIPE, SIG_IGN);  // as the host has it
    EXPECT_EQ(transport.write("x", 1), -1);
    ::signal(SIGPIPE, found);
    ::close(keys_pipe[0]);
    ::close(screen_pipe[1]);
}

}  // namespace
}  // namespace telvo::door

namespace telvo::door {
namespace {

TerminalHost* ticking_host = nullptr;
void tick_reads_keys() { ticking_host->key_available(); }  // as the console's tick hook polls

TEST(TelnetDoor, TheTickThreadReadsTheClientWhileTheMainFlowDraws) {
    // libtelnet's state and the socket's writes are shared by the two threads: replies made while
    // reading on the tick thread, frames written by the main flow (the sanitizers watch).
    SocketPair pair;
    const int door = pair.door;
    pair.door = -1;
    DoorPolicy policy(Charset::automatic);
    TerminalHost host(std::make_unique<TelnetTransport>(door), TerminalEnvironment{}, monotonic_clock_us, policy);
    ASSERT_TRUE(host.take());
    ticking_host = &host;
    std::atomic<bool> done{false};
    std::string seen;
    std::thread client([&] {
        int k = 0;
        while (!done.load()) {
            if (k % 5 == 0) pair.send(naws(80 + k % 3, 25) + std::string{IAC, WILL, TTYPE});
            pair.send("x");
            seen += pair.take(2);
            ++k;
        }
        seen += pair.take(20);
    });
    host.start_tick(tick_reads_keys);
    Cell cells[screen_cells];
    for (Cell& cell : cells) cell = Cell{0x20, 0x07};
    for (int i = 0; i < 300; ++i) {
        cells[i % screen_cells] = Cell{static_cast<std::uint8_t>('a' + i % 26), static_cast<std::uint8_t>(i & 0x7F)};
        host.present(Frame{cells, standard_vga_palette(), 1, 1, false});
        if (i % 10 == 0) host.key_available();  // the main flow reads too, as its waits do
        ::usleep(1000);
    }
    host.stop_tick();
    done.store(true);
    client.join();
    ticking_host = nullptr;
    EXPECT_NE(seen.find(std::string{IAC, SB, TTYPE, 1, IAC, SE}), std::string::npos);
}

}  // namespace
}  // namespace telvo::door

namespace telvo::door {
namespace {

TEST(TelnetDoor, ATerminalTypeNamedLateStillSettlesTheGlyphs) {
    SocketPair pair;
    const int door = pair.door;
    pair.door = -1;
    DoorPolicy policy(Charset::automatic);
    TerminalHost host(std::make_unique<TelnetTransport>(door), TerminalEnvironment{}, monotonic_clock_us, policy);
    ASSERT_TRUE(host.take());
    pair.take();
    Cell cells[screen_cells];
    for (Cell& cell : cells) cell = Cell{0x20, 0x07};
    cells[0] = Cell{0xDB, 0x07};
    const Frame frame{cells, standard_vga_palette(), 1, 1, false};
    host.present(frame);
    EXPECT_NE(pair.take().find("\x1b[H\xDB"), std::string::npos) << "code page 437 first";
    // The client's type arrives after the start-up's wait: UTF-8, the screen drawn again.
    pair.send(std::string{IAC, WILL, TTYPE});
    EXPECT_FALSE(host.key_available());
    EXPECT_EQ(pair.take(), (std::string{IAC, SB, TTYPE, 1, IAC, SE}));
    pair.send(std::string{IAC, SB, TTYPE, 0} + "XTERM-UTF8" + std::string{IAC, SE});
    EXPECT_FALSE(host.key_available());
    host.sleep_until_us(host.now_us(), frame);  // a wait: what the client sent is acted on
    const std::string again = pair.take();
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos) << "drawn whole";
    EXPECT_NE(again.find("\xE2\x96\x88"), std::string::npos) << "the full block in UTF-8";
    EXPECT_EQ(again.find('\xDB'), std::string::npos);
}

}  // namespace
}  // namespace telvo::door

namespace telvo::door {
namespace {

// The door's time limit through the host on a clock of the test's: a minute before the end the
// waits end and row 25 says so; at the end the program ends as by Ctrl-C.
std::atomic<std::uint64_t> virtual_now_us{0};
std::uint64_t virtual_clock() { return virtual_now_us.load(); }
constexpr std::uint64_t virtual_start_us = 7'000'000;

constexpr std::uint64_t minute_us = 60'000'000;

TEST(TelnetDoor, TheTimeLimitsWarningIsDrawnAtItsMinuteAndAtTheEndTheSessionEndsWithStatusZero) {
    SocketPair pair;
    const int door = pair.door;
    pair.door = -1;
    virtual_now_us.store(virtual_start_us);
    const std::uint64_t end = virtual_start_us + 10 * minute_us;
    DoorPolicy policy(Charset::automatic);
    TerminalHost host(std::make_unique<TelnetTransport>(door), TerminalEnvironment{}, virtual_clock, policy);
    ASSERT_TRUE(host.take());
    policy.set_time_limit(end);
    pair.take();
    Cell cells[screen_cells];
    for (Cell& cell : cells) cell = Cell{'.', 0x07};
    const Frame frame{cells, standard_vga_palette(), 1, 1, false};
    host.present(frame);
    EXPECT_EQ(pair.take().find("One minute"), std::string::npos);

    virtual_now_us.store(end - minute_us - 1);
    host.sleep_until_us(end - minute_us - 1, frame);
    EXPECT_EQ(pair.take(), "") << "nothing new before the minute";

    virtual_now_us.store(end - minute_us);
    host.sleep_until_us(end - minute_us, frame);  // the wait draws the warning on its own
    const std::string warned = pair.take();
    // Row 25 from column 15, in bright white on red.
    EXPECT_EQ(warned.rfind("\x1b[25;15H", 0), 0U) << warned;
    EXPECT_NE(warned.find("\x1b[41m"), std::string::npos) << warned;
    EXPECT_NE(warned.find("One minute left: the board ends this session then. "), std::string::npos) << warned;
    EXPECT_EQ(warned.find("\x1b[2J"), std::string::npos) << "only row 25 is drawn again";

    // A microsecond before the end a wait returns; at the end a wait for a key ends the program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);  // a wait that never ends fails the test as SIGALRM, not a hang
        virtual_now_us.store(end - 1);
        host.sleep_until_us(end - 1, frame);
        virtual_now_us.store(end);
        host.read_key(frame);  // no key comes
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit status the board's wait reads, not a signal the door sent itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(pair.take(), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\r\nYour time on the board is up.\r\n")
        << "given back, and nothing drawn before";
}

}  // namespace
}  // namespace telvo::door

namespace telvo::door {
namespace {

TEST(TelnetDoor, ACTermClientsPaletteIsGivenBackWhole) {
    // The client answers DA1 as CTerm does: frames then set its palette by OSC 4, and the give-back
    // (chosen again once the answer is in) restores it by one OSC 104 without an entry.
    SocketPair pair;
    const int door = pair.door;
    pair.door = -1;
    DoorPolicy policy(Charset::cp437);
    TerminalHost host(std::make_unique<TelnetTransport>(door), TerminalEnvironment{}, monotonic_clock_us, policy);
    ASSERT_TRUE(host.take());
    pair.take();
    pair.send("\x1b[=67;84;101;114;109;1;316c");
    host.query_capabilities();
    EXPECT_EQ(pair.take(), "\x1b[c");
    host.give_back();
    EXPECT_EQ(pair.take(), "\x1b]104\x1b\\\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J");
}

}  // namespace
}  // namespace telvo::door

namespace telvo::door {
namespace {

// Each way a caller's session ends of itself, as the board's wait sees it: an exit status (never
// a signal), and after the give-back the one line that says why, where the connection is open.
TEST(TelnetDoor, EachEndIsAnExitStatusWithTheCallersLastLine) {
    struct Case {
        const char* what;
        std::string sent;  // by the client before the wait
        bool hang_up;  // the client closes its end
        int signal;  // sent from outside, 0 for none
        int status;
        std::string last;  // after the give-back
    };
    const std::string given_back = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J";
    const Case cases[] = {
        {"Ctrl-C as a byte", "\x03", false, 0, 130, "\r\nCtrl-C: the session ends here.\r\n"},
        {"telnet's interrupt", std::string{IAC, '\xF4'}, false, 0, 130, "\r\nCtrl-C: the session ends here.\r\n"},
        {"no key for the idle limit", "", false, 0, 129, "\r\nNo key for 10 minutes: the session ends here.\r\n"},
        {"the client hung up", "", true, 0, 129, ""},
        {"SIGTERM from the board", "", false, SIGTERM, 143, "\r\nThe board has ended the session.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        virtual_now_us.store(virtual_start_us);
        sigset_t ready;
        sigemptyset(&ready);
        sigaddset(&ready, SIGUSR1);
        sigprocmask(SIG_BLOCK, &ready, nullptr);  // before the child can send it
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            ::close(pair.peer);
            DoorPolicy policy(Charset::automatic);
            TerminalHost host(std::make_unique<TelnetTransport>(pair.door), TerminalEnvironment{}, virtual_clock,
                              policy);
            if (!host.take()) std::_Exit(99);
            host.set_idle_limit_us(10 * minute_us);
            Cell cells[screen_cells];
            for (Cell& cell : cells) cell = Cell{'.', 0x07};
            const Frame frame{cells, standard_vga_palette(), 1, 1, false};
            host.present(frame);
            ::kill(::getppid(), SIGUSR1);  // ready
            if (c.sent.empty() && !c.hang_up && c.signal == 0) virtual_now_us.store(virtual_start_us + 10 * minute_us);
            for (;;) host.read_key(frame);
        }
        ::close(pair.door);
        pair.door = -1;
        const timespec limit{5, 0};
        sigtimedwait(&ready, nullptr, &limit);
        std::string out = pair.take();  // the take and the frame (and, idle, the end)
        if (!c.sent.empty()) pair.send(c.sent);
        if (c.signal != 0) ::kill(child, c.signal);
        if (c.hang_up) {
            ::close(pair.peer);
            pair.peer = -1;
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        if (!c.hang_up) {
            out += pair.take();
            const std::string end = given_back + c.last;
            ASSERT_GE(out.size(), end.size());
            EXPECT_EQ(out.substr(out.size() - end.size()), end);
        }
    }
}

}  // namespace
}  // namespace telvo::door

namespace telvo::door {
namespace {

// The caller's character set over telnet: the probe on the wire (column 1, a report, U+00E9,
// a report, the two cells blanked, DA1), and the glyphs frames then go out in, for a client that
// moves one cell (UTF-8), two (code page 437), answers nothing, or is overruled by --charset.
TEST(TelnetDoor, TheCharsetIsTheTerminalTypesThenTheProbesThenCodePage437) {
    const std::string probe = "\r\x1b[6n\xC3\xA9\x1b[6n\r  \r\x1b[c";
    struct Case {
        const char* what;
        Charset charset;
        std::string answer;
        std::string asked;
        bool utf8;
    };
    const Case cases[] = {
        {"one cell: UTF-8", Charset::automatic, "\x1b[5;1R\x1b[5;2R\x1b[?62;22c", probe, true},
        {"two cells: code page 437", Charset::automatic, "\x1b[5;1R\x1b[5;3R\x1b[?62;22c", probe, false},
        {"no answer: code page 437", Charset::automatic, "", probe, false},
        {"DA1 without the reports", Charset::automatic, "\x1b[?1;0c", probe, false},
        {"--charset=utf-8, no probe", Charset::utf8, "\x1b[?62;22c", "\x1b[c", true},
        {"--charset=cp437, no probe", Charset::cp437, "\x1b[?62;22c", "\x1b[c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        const int door = pair.door;
        pair.door = -1;
        DoorPolicy policy(c.charset);
        TerminalHost host(std::make_unique<TelnetTransport>(door), TerminalEnvironment{}, monotonic_clock_us, policy);
        ASSERT_TRUE(host.take());
        pair.take();
        if (!c.answer.empty()) pair.send(c.answer);
        host.query_capabilities();
        EXPECT_EQ(pair.take(), c.asked);
        EXPECT_EQ(policy.glyphs() == GlyphEncoding::utf8, c.utf8);
        Cell cells[screen_cells];
        for (Cell& cell : cells) cell = Cell{0xDB, 0x07};
        host.present(Frame{cells, standard_vga_palette(), 1, 1, false});
        const std::string frame = pair.take();
        EXPECT_EQ(frame.find("\xE2\x96\x88") != std::string::npos, c.utf8);
        EXPECT_EQ(frame.find('\xDB') != std::string::npos, !c.utf8);
        EXPECT_FALSE(host.key_available()) << "no report read as a key (F3)";
        host.give_back();
    }
}

}  // namespace
}  // namespace telvo::door
