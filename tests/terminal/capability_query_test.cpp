// The start-up queries over a pseudo-terminal: the test plays a terminal that answers them (or
// does not), and checks what the host then draws, what it gives back, and that the keys typed
// during the wait reach the program, none lost and none made of a reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "host/terminal/terminal_host.hpp"
#include "pty_pair.hpp"

namespace telvo {
namespace {

using testing::PtyPair;

struct Screen {
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries];
    Screen() {
        for (Cell& cell : cells) cell = Cell{0xDB, 0x1E};
        std::memcpy(palette, standard_vga_palette(), sizeof palette);
    }
    Frame frame(bool cursor = false) const { return Frame{cells, palette, 3, 4, cursor}; }
};

constexpr std::string_view request = "\x1b[?2026$p\x1b]4;0;?\x1b\\\x1b[c";
constexpr std::string_view plain_give_back = "\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[H\x1b[2J\x1b[?1049l";

TerminalEnvironment vte_environment() {
    TerminalEnvironment e{"xterm-256color", nullptr, nullptr};
    e.vte_version = "7006";  // a terminal given palette mode
    return e;
}

struct QueryRun {
    std::string asked;  // what the terminal was sent by the query
    std::string frame;  // the first frame
    std::string give_back;
    std::string keys;  // read by the program afterwards
    double wait_ms;
};

// Takes the terminal, lets the terminal side answer `answer` (in the pieces given, a
// millisecond apart, the last `late_ms` after the one before) once it has seen the request, runs
// the query, draws a frame with the cursor shown and then hidden, reads `key_count` keys and
// gives the terminal back.
QueryRun run(const TerminalEnvironment& environment, std::vector<std::string> answer, std::size_t key_count,
             int late_ms = 1, std::optional<ColourMode> colours = std::nullopt) {
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal(), environment, monotonic_clock_us, colours);
    EXPECT_TRUE(host.take());
    pty.read_available();
    QueryRun out{};
    std::thread terminal([&] {
        out.asked = pty.read_until("\x1b[c", 2'000);
        for (std::size_t i = 0; i < answer.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(i + 1 == answer.size() ? late_ms : 1));
            pty.type(answer[i]);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    host.query_capabilities();
    out.wait_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    terminal.join();
    const Screen screen;
    host.present(screen.frame(true));
    host.present(screen.frame(false));
    out.frame = pty.read_available(20);
    for (std::size_t i = 0; i < key_count; ++i) out.keys += static_cast<char>(host.read_key(screen.frame()));
    host.give_back();
    out.give_back = pty.read_available(20);
    return out;
}

// Entry by entry: st takes an OSC 104 without one as nothing.
void expect_palette_given_back(const std::string& give_back) {
    for (int entry = 0; entry < 16; ++entry)
        EXPECT_NE(give_back.find("\x1b]104;" + std::to_string(entry) + "\x1b\\"), std::string::npos)
            << entry << give_back;
}

TEST(CapabilityQueryHostTest, AnAnsweringTerminalIsDrawnThroughItsPaletteWithTheCursorInColourAndTheKeysKept) {
    const QueryRun r =
        run(vte_environment(),
            {"a", "\x1b[?2026;0", "$y\x1b]4;0;rgb:0000/", "0000/0000\x1b", "\\b\x1b[?64;1;2;6;22c", "c"}, 3);
    EXPECT_EQ(r.asked, request);
    EXPECT_LT(r.wait_ms, 90.0) << "the fence ends the wait";
    EXPECT_EQ(r.keys, "abc") << "typed before, between and after the replies";
    EXPECT_EQ(r.frame.find("\x1b[?2026h"), std::string::npos) << "xterm does not know mode 2026";
    EXPECT_NE(r.frame.find("\x1b]4;1;rgb:aa/00/00\x1b\\"), std::string::npos) << "the palette set by OSC 4";
    EXPECT_EQ(r.frame.find("38;2;"), std::string::npos) << "cells drawn through the palette";
    EXPECT_NE(r.frame.find("\x1b]12;rgb:ff/ff/55\x1b\\"), std::string::npos) << "the cursor in yellow";
    EXPECT_NE(r.frame.find("\x1b]112\x1b\\"), std::string::npos) << "hidden, the cursor has its own colour back";
    expect_palette_given_back(r.give_back);
    EXPECT_NE(r.give_back.find("\x1b]112\x1b\\"), std::string::npos) << r.give_back;
}

TEST(CapabilityQueryHostTest, ColoursAskedForBelowTruecolourTurnPaletteModeOffOnATerminalThatHasIt) {
    // The terminal of the test above, which is given palette mode; --colours=256 and 16 draw in
    // those colours, set no palette entry and give none back. Asked for truecolour, it keeps it.
    const std::string answer = "\x1b[?2026;0$y\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?64;1;2;6;22c";
    const struct {
        ColourMode colours;
        bool palette;
        const char* foreground;  // the SGR the cells' foreground (VGA yellow, 0x1E) is drawn with
    } cases[] = {
        {ColourMode::palette256, false, "38;5;227"},
        {ColourMode::ansi16, false, "93"},
        {ColourMode::truecolor, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.colours));
        const QueryRun r = run(vte_environment(), {answer}, 0, 1, c.colours);
        EXPECT_EQ(r.frame.find("\x1b]4;") != std::string::npos, c.palette) << r.frame;
        EXPECT_EQ(r.give_back.find("\x1b]104") != std::string::npos, c.palette) << r.give_back;
        if (c.foreground != nullptr) {
            EXPECT_EQ(r.frame.find("38;2;"), std::string::npos) << r.frame;
            EXPECT_NE(r.frame.find(c.foreground), std::string::npos) << r.frame;
        }
    }
}

TEST(CapabilityQueryHostTest, ATerminalKnowingSynchronizedUpdatesKeepsTheMarks) {
    TerminalEnvironment e{"xterm-256color", "truecolor", nullptr};
    e.tmux = "/tmp/tmux-0/default,1,0";
    const QueryRun r = run(e, {"\x1b[?2026;2$y\x1b]4;0;rgb:0000/0000/0000\a\x1b[?1;2c"}, 0);
    EXPECT_NE(r.frame.find("\x1b[?2026h"), std::string::npos);
    EXPECT_EQ(r.frame.find("\x1b]4;"), std::string::npos) << "inside tmux the palette is the multiplexer's";
    EXPECT_NE(r.frame.find("38;2;"), std::string::npos);
    EXPECT_EQ(r.give_back.find("\x1b]104"), std::string::npos);
}

TEST(CapabilityQueryHostTest, StIsSentNoSequenceItDoesNotKnowNotEvenAtTheEnd) {
    // st prints an error on its stderr for every mode and string it does not know.
    const QueryRun r =
        run(TerminalEnvironment{"st-256color", nullptr, nullptr}, {"\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?6c"}, 0);
    EXPECT_EQ(r.asked, request.substr(std::string_view("\x1b[?2026$p").size())) << "no DECRQM";
    EXPECT_NE(r.frame.find("\x1b]4;1;"), std::string::npos) << "palette mode";
    for (const std::string_view unknown : {"\x1b[?2026", "\x1b]12;", "\x1b]112"}) {
        EXPECT_EQ(r.frame.find(unknown), std::string::npos) << r.frame;
        EXPECT_EQ(r.give_back.find(unknown), std::string::npos) << r.give_back;
    }
    expect_palette_given_back(r.give_back);
}

TEST(CapabilityQueryHostTest, MltermWhichCannotColourItsCursorIsGivenTheBlockAndItsOwnShapeBack) {
    TerminalEnvironment e{"mlterm", nullptr, nullptr};
    e.mlterm = "3.9.0";
    const QueryRun r = run(e, {"\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b[?63;1;2;3;4;6;7;15;18;22;29c"}, 0);
    EXPECT_NE(r.frame.find("\x1b[1 q"), std::string::npos) << "the blinking block" << r.frame;
    EXPECT_EQ(r.frame.find("\x1b[3 q"), std::string::npos) << "no underline";
    for (const std::string_view ignored : {"\x1b]12;", "\x1b]112"}) {
        EXPECT_EQ(r.frame.find(ignored), std::string::npos) << r.frame;
        EXPECT_EQ(r.give_back.find(ignored), std::string::npos) << r.give_back;
    }
    EXPECT_NE(r.give_back.find("\x1b[0 q"), std::string::npos) << "the user's own shape back" << r.give_back;
}

TEST(CapabilityQueryHostTest, ATerminalThatAnswersNothingIsWaitedForAHundredMillisecondsAndDrawnAsBefore) {
    TerminalEnvironment e{"xterm-256color", "truecolor", nullptr};
    const QueryRun silent = run(e, {"k"}, 1);
    EXPECT_GE(silent.wait_ms, 99.0);
    EXPECT_LT(silent.wait_ms, 1'000.0);
    EXPECT_EQ(silent.keys, "k");
    EXPECT_NE(silent.frame.find("\x1b[?2026h"), std::string::npos);
    EXPECT_EQ(silent.frame.find("\x1b]"), std::string::npos) << "no OSC string to a terminal that answers nothing";
    EXPECT_EQ(silent.give_back, plain_give_back);
}

TEST(CapabilityQueryHostTest, TheRestOfTheFenceComingLongAfterTheWaitGaveUpIsNoKeys) {
    // Half the DA1 reply within the wait, the rest 250 ms later with a key after it: the wait
    // gives up at 100 ms, and the rest reaches the program through the input pump.
    const QueryRun r = run(TerminalEnvironment{"xterm-256color", "truecolor", nullptr},
                           {"\x1b[?64;1;2;6;", "22c\x1b[?2026;2$yk"}, 1, 250);
    EXPECT_GE(r.wait_ms, 99.0);
    EXPECT_LT(r.wait_ms, 240.0) << "the program is not held up for the rest";
    EXPECT_EQ(r.keys, "k");
}

TEST(CapabilityQueryHostTest, TheLinuxConsoleIsNotAsked) {
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal(), TerminalEnvironment{"linux", nullptr, nullptr},
                      monotonic_clock_us);
    ASSERT_TRUE(host.take());
    pty.read_available();
    const auto started = std::chrono::steady_clock::now();
    host.query_capabilities();
    const double waited_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(waited_ms, 50.0);
    EXPECT_EQ(pty.read_available(), "");
}

}  // namespace
}  // namespace telvo
