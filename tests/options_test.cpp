// The command line: the GNU long-option forms, and every way a line can be wrong.
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include "host/terminal/door/door.hpp"

#include <string>
#include <vector>

namespace telvo::options {
namespace {

// Takes the list by value so that the program name can go in front without touching the caller's
// copy; parse reads argc and argv as main gets them, with the name at index 0.
ParseResult parse_line(std::vector<const char*> args) {
    args.insert(args.begin(), "telvo-appgen");
    return parse(static_cast<int>(args.size()), args.data());
}

TEST(Options, LongFormsAndPrefixes) {
    EXPECT_EQ(parse_line({}).options.host, HostChoice::automatic);
    EXPECT_EQ(parse_line({"--window"}).options.host, HostChoice::window);
    // A prefix will do for an option's name: --term stands for --terminal here, as --col does for
    // --colours below.
    EXPECT_EQ(parse_line({"--term"}).options.host, HostChoice::terminal);
    EXPECT_EQ(parse_line({"--aspect", "square"}).options.aspect, Aspect::square);
    EXPECT_EQ(parse_line({"--aspect=square"}).options.aspect, Aspect::square);
    EXPECT_EQ(parse_line({"--aspect=4:3"}).options.aspect, Aspect::four_by_three);
    EXPECT_EQ(parse_line({"--colours=16"}).options.colours, Colours::ansi16);
    EXPECT_EQ(parse_line({"--colours", "256"}).options.colours, Colours::palette256);
    EXPECT_EQ(parse_line({"--col=truecolor"}).options.colours, Colours::truecolor);
    // --idle in minutes, with a decimal fraction: exact to the microsecond.
    const struct {
        const char* arg;
        std::uint64_t us;
    } idle[] = {{"--idle=15", 900'000'000},
                {"--idle=0.5", 30'000'000},
                {"--idle=.05", 3'000'000},
                {"--idle=1.", 60'000'000},
                {"--idle=0", 0},
                {"--idle=0.000001", 60},
                {"--idle=999999.999999", 59'999'999'999'940}};
    // A minute is 60,000,000 us, so six decimals still come out whole: 0.000001 gives 60, and
    // 999999.999999 gives 60,000,000,000,000 less 60, far beyond 32 bits.
    for (const auto& c : idle) EXPECT_EQ(parse_line({c.arg}).options.idle_us, c.us) << c.arg;
    EXPECT_EQ(parse_line({"--idle", "2"}).options.idle_us, 120'000'000U);
    EXPECT_EQ(parse_line({}).options.idle_us, 0U);
    // Giving --window twice is no error; a second, different host is one, as --terminal with
    // --window shows among the mistakes below.
    const ParseResult all = parse_line({"--window", "--fullscreen", "--window", "--help", "--version"});
    EXPECT_TRUE(all.error.empty()) << all.error;
    EXPECT_TRUE(all.options.fullscreen && all.options.help && all.options.version);
}

// A door's line without --idle ends a session after ten minutes without a key; with it, after
// its minutes, in every form the line may give them, 0 among them (no limit at all).
TEST(Options, TheDoorsIdleLimitIsTenMinutesUnlessTheLineSaysOtherwise) {
    const struct {
        std::vector<const char*> args;
        std::uint64_t us;
    } lines[] = {{{"--door=door32.sys"}, 600'000'000},
                 {{"--door", "DOOR.SYS", "--spool=/var/spool/telvo"}, 600'000'000},
                 {{"--door=door32.sys", "--idle=0.05"}, 3'000'000},
                 {{"--idle", "2", "--door=door32.sys"}, 120'000'000},
                 {{"--door=door32.sys", "--idle=0"}, 0},
                 {{"--door=door32.sys", "--i", "0"}, 0},
                 {{"--door=door32.sys", "--idle=30"}, 1'800'000'000}};
    for (const auto& line : lines) {
        const ParseResult parsed = parse_line(line.args);
        ASSERT_TRUE(parsed.error.empty()) << parsed.error;
        // idle_us is 0 both when --idle is absent and when it is given as 0, so idle_given has to
        // go along with it: absent means 600,000,000 us, given as 0 means 0.
        EXPECT_EQ(door::idle_limit_us(parsed.options.idle_given, parsed.options.idle_us), line.us)
            << line.args.back();
    }
}

TEST(Options, MistakesAreUsageErrors) {
    // Edges to keep when the parser changes: an empty value after = is not filled from the next
    // argument (--aspect= square), a flag refuses a value, and --idle=0.0000001 is refused for its
    // seventh decimal though it would come to 6 us.
    const std::vector<std::vector<const char*>> wrong = {
        {"--bogus"},
        {"-w"},
        {"window"},
        {"--"},
        {"--aspect"},
        {"--aspect=wide"},
        {"--colours=8"},
        {"--help=yes"},
        {"--fullscreen=1"},
        {"--terminal", "--window"},
        {"--aspect=", "square"},
        {"--idle"},
        {"--idle="},
        {"--idle=."},
        {"--idle=-1"},
        {"--idle=1e3"},
        {"--idle=1,5"},
        {"--idle=15m"},
        {"--idle=1000000"},
        {"--idle=0.0000001"},
    };
    for (const auto& line : wrong) {
        std::string shown;
        for (const char* a : line) shown += std::string(a) + " ";
        EXPECT_FALSE(parse_line(line).error.empty()) << shown;
    }
}

TEST(Options, HelpNamesEveryOption) {
    // The search includes two spaces before the name, so an option counts only where the text sets
    // it off by them, not where a sentence mentions it after one space.
    const std::string help = help_text();
    for (const char* option :
         {"--terminal", "--window", "--fullscreen", "--aspect", "--colours", "--idle", "--help", "--version"})
        EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
}

}  // namespace
}  // namespace telvo::options
