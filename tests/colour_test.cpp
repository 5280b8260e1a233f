#include "host/ansi/colour.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "host/terminal/terminal_checks.hpp"

namespace telvo {
namespace {

TEST(Colour, ModeFromTermAndColorterm) {
    const struct {
        const char* term;
        const char* colorterm;
        ColourMode mode;
    } cases[] = {
        {"xterm-256color", nullptr, ColourMode::palette256},
        {"screen-256color", nullptr, ColourMode::palette256},
        {"tmux-256color", nullptr, ColourMode::palette256},
        {"linux", nullptr, ColourMode::ansi16},
        {"xterm", nullptr, ColourMode::ansi16},
        {"dumb", nullptr, ColourMode::ansi16},
        {nullptr, nullptr, ColourMode::ansi16},
        {"", "", ColourMode::ansi16},
        {"xterm-256color", "truecolor", ColourMode::truecolor},
        {"xterm", "24bit", ColourMode::truecolor},
        {nullptr, "truecolor", ColourMode::truecolor},
        {"linux", "TrueColor", ColourMode::truecolor},
        {"xterm-256color", "yes", ColourMode::palette256},
        {"xterm", "truecolour", ColourMode::ansi16},
        {"xterm", "truecolor-ish", ColourMode::ansi16},
        {"xterm-direct", nullptr, ColourMode::truecolor},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colour_mode_from_env(c.term, c.colorterm), c.mode)
            << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
}

TEST(Colour, ModeFromTheTerminalsThatAnnounceThemselves) {
    const struct {
        const char* name;
        TerminalIdentity identity;
        ColourMode mode;
    } cases[] = {
        {"xterm with its default TERM", {.term = "xterm", .xterm_version = "XTerm(379)"}, ColourMode::truecolor},
        {"xterm patch 331", {.term = "xterm", .xterm_version = "XTerm(331)"}, ColourMode::truecolor},
        {"xterm patch 330", {.term = "xterm", .xterm_version = "XTerm(330)"}, ColourMode::ansi16},
        {"xterm patch 330 with 256 colours",
         {.term = "xterm-256color", .xterm_version = "XTerm(330)"},
         ColourMode::palette256},
        {"an XTERM_VERSION without a number", {.term = "xterm", .xterm_version = "XTerm"}, ColourMode::ansi16},
        {"VTE 0.36", {.term = "xterm-256color", .vte_version = "3600"}, ColourMode::truecolor},
        {"VTE 0.34", {.term = "xterm", .vte_version = "3405"}, ColourMode::ansi16},
        {"Konsole", {.term = "xterm-256color", .konsole_version = "230805"}, ColourMode::truecolor},
        {"kitty", {.term = "xterm-kitty", .kitty_window_id = "1"}, ColourMode::truecolor},
        {"WezTerm", {.term = "xterm-256color", .wezterm_executable = "/usr/bin/wezterm"}, ColourMode::truecolor},
        {"mlterm", {.term = "xterm", .mlterm = "3.9.3"}, ColourMode::truecolor},
        {"iTerm2", {.term = "xterm-256color", .term_program = "iTerm.app"}, ColourMode::truecolor},
        {"WezTerm by TERM_PROGRAM", {.term = "xterm-256color", .term_program = "WezTerm"}, ColourMode::truecolor},
        {"VS Code", {.term = "xterm-256color", .term_program = "vscode"}, ColourMode::truecolor},
        {"Apple's Terminal", {.term = "xterm-256color", .term_program = "Apple_Terminal"}, ColourMode::palette256},
        {"Windows Terminal", {.term = "xterm-256color", .wt_session = "5e1c"}, ColourMode::truecolor},
        {"an empty variable says nothing", {.term = "xterm", .kitty_window_id = ""}, ColourMode::ansi16},
        {"tmux started from xterm",
         {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0", .xterm_version = "XTerm(379)"},
         ColourMode::palette256},
        {"tmux by TERM alone", {.term = "screen-256color", .kitty_window_id = "1"}, ColourMode::palette256},
        {"screen started from kitty",
         {.term = "screen", .sty = "1.pts-0.host", .kitty_window_id = "1"},
         ColourMode::ansi16},
        {"tmux announcing 24-bit",
         {.term = "tmux-256color", .colorterm = "truecolor", .tmux = "/tmp/t,1,0"},
         ColourMode::truecolor},
        {"nothing set", {}, ColourMode::ansi16},
    };
    for (const auto& c : cases) EXPECT_EQ(colour_mode_from_env(c.identity), c.mode) << c.name;
}

TEST(Colour, SixBitLevelsSpreadOverEightBits) {
    EXPECT_EQ(dac_to_8bit(0), 0);
    EXPECT_EQ(dac_to_8bit(63), 255);
    EXPECT_EQ(dac_to_8bit(21), 85);
    EXPECT_EQ(dac_to_8bit(42), 170);
    for (int v = 0; v < 64; ++v) {
        const int eight = dac_to_8bit(static_cast<std::uint8_t>(v));
        EXPECT_EQ(eight, (v * 255 + 31) / 63) << v;
        // Rounded to nearest: within half a step of the exact value.
        EXPECT_LE(std::abs(eight * 63 - v * 255), 32) << v;
        if (v > 0) {
            EXPECT_GT(eight, dac_to_8bit(static_cast<std::uint8_t>(v - 1))) << v;
        }
    }
    EXPECT_EQ(rgb8_of({63, 42, 0}), (Rgb8{255, 170, 0}));
    EXPECT_EQ(rgb8_of({64 + 21, 128, 255}), (Rgb8{85, 0, 255}));  // only the low six bits count
}

// The 16 text colours of the VGA as it starts, in VGA order (blue is 1, red is 4).
constexpr std::array<Rgb8, 16> vga_colours = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

TEST(Colour, Nearest256) {
    constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                const Rgb8 c = {static_cast<std::uint8_t>(levels[r]), static_cast<std::uint8_t>(levels[g]),
                                static_cast<std::uint8_t>(levels[b])};
                EXPECT_EQ(nearest_256(c), 16 + 36 * r + 6 * g + b) << r << g << b;
            }
    for (int i = 0; i < 24; ++i) {
        const auto level = static_cast<std::uint8_t>(8 + 10 * i);
        EXPECT_EQ(nearest_256({level, level, level}), 232 + i) << i;
    }
    // Near misses land on the same entries; a grey between ramp and cube goes to the nearer.
    EXPECT_EQ(nearest_256({2, 1, 3}), 16);
    EXPECT_EQ(nearest_256({250, 252, 254}), 231);
    EXPECT_EQ(nearest_256({100, 101, 99}), 241);  // 98 on the ramp, against 95 in the cube
    EXPECT_EQ(nearest_256({96, 96, 96}), 59);  // 95 in the cube, against 98 on the ramp

    const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int v = 0; v < 16; ++v) EXPECT_EQ(nearest_256(vga_colours[static_cast<std::size_t>(v)]), expected[v]) << v;
}

TEST(Colour, Nearest16GivesEachVgaColourItsAnsiCounterpart) {
    for (int v = 0; v < 16; ++v)
        EXPECT_EQ(nearest_16(vga_colours[static_cast<std::size_t>(v)]), ansi_colour_of_vga(v)) << "VGA colour " << v;

    // Off the exact values, still the nearest: a dim red is red, a dark yellow is brown.
    EXPECT_EQ(nearest_16({150, 10, 5}), 1);
    EXPECT_EQ(nearest_16({160, 100, 20}), 3);
    EXPECT_EQ(nearest_16({240, 240, 100}), 11);

    // Every grey of the 6-bit palette goes to a grey, darker never to a brighter one.
    const int grey_order[] = {0, 8, 7, 15};
    int previous_rank = 0;
    for (int v = 0; v < 64; ++v) {
        const std::uint8_t level = dac_to_8bit(static_cast<std::uint8_t>(v));
        const int ansi = nearest_16({level, level, level});
        int rank = -1;
        for (int k = 0; k < 4; ++k)
            if (grey_order[k] == ansi) rank = k;
        ASSERT_NE(rank, -1) << "grey " << v << " became ANSI " << ansi;
        EXPECT_GE(rank, previous_rank) << v;
        previous_rank = rank;
    }
    EXPECT_EQ(nearest_16({42, 42, 42}), 0);  // nearer black (0) than dark grey (85)
    EXPECT_EQ(nearest_16({43, 43, 43}), 8);
    EXPECT_EQ(nearest_16({127, 127, 127}), 8);
    EXPECT_EQ(nearest_16({128, 128, 128}), 7);
    EXPECT_EQ(nearest_16({212, 212, 212}), 7);
    EXPECT_EQ(nearest_16({213, 213, 213}), 15);
}

}  // namespace
}  // namespace telvo

namespace telvo {
namespace {

TEST(TerminalChecks, DumbTerminalsAndNonUtf8LocalesAreRefusedCAndPosixAreNot) {
    struct Case {
        const char* term;
        const char* locale_name;
        const char* codeset;
        const char* refusal_begins;  // null: the program runs
    };
    const Case cases[] = {
        {"xterm-256color", "en_GB.UTF-8", "UTF-8", nullptr},
        {"xterm", "de_DE.utf8", "utf8", nullptr},
        {nullptr, "C.UTF-8", "UTF-8", nullptr},  // TERM unset: taken as xterm
        {"no-such-terminal", "C", "ANSI_X3.4-1968", nullptr},
        {"linux", "POSIX", "ANSI_X3.4-1968", nullptr},
        {"xterm", nullptr, "ANSI_X3.4-1968", nullptr},  // the locale could not be set: C
        {"dumb", "C.UTF-8", "UTF-8", "needs a full-screen terminal"},
        {"dumb", "C", "ANSI_X3.4-1968", "needs a full-screen terminal"},
        {"xterm", "en_US.ISO-8859-1", "ISO-8859-1",
         "needs a UTF-8 terminal, and the locale's character set is ISO-8859-1"},
        {"xterm", "ja_JP.eucJP", "EUC-JP", "needs a UTF-8 terminal"},
        {"xterm", "xx_XX", "", "needs a UTF-8 terminal, and the locale's character set is unknown"},
    };
    for (const Case& c : cases) {
        char buffer[160];
        const char* refusal = terminal_refusal(c.term, c.locale_name, c.codeset, buffer, sizeof buffer);
        const std::string label =
            std::string(c.term ? c.term : "(unset)") + " / " + (c.locale_name ? c.locale_name : "(none)");
        if (c.refusal_begins == nullptr) {
            EXPECT_EQ(refusal, nullptr) << label << ": " << refusal;
        } else {
            ASSERT_NE(refusal, nullptr) << label;
            EXPECT_EQ(std::string(refusal).rfind(c.refusal_begins, 0), 0U) << label << ": " << refusal;
        }
    }
    char buffer[160];
    EXPECT_NE(std::string(terminal_refusal("xterm", "fr_FR.ISO-8859-15", "ISO-8859-15", buffer, sizeof buffer))
                  .find("LC_ALL=C.UTF-8"),
              std::string::npos);
}

TEST(ColourOrder, AttributeColoursMapToTheirAnsiNumbers) {
    // VGA counts blue, green, red in bits 0-2; ANSI counts red, green, blue.
    const int ansi_of[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int vga = 0; vga < 16; ++vga) {
        EXPECT_EQ(ansi_colour_of_vga(vga), ansi_of[vga]) << vga;
        EXPECT_EQ(vga_colour_of_ansi(ansi_colour_of_vga(vga)), vga) << vga;
    }
}

}  // namespace
}  // namespace telvo
