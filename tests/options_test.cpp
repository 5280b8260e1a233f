// The command line: the GNU forms, every way a line can be wrong, and the man page beside the
// table of options.
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/door/door.hpp"
#include "support/man_page.hpp"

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
    EXPECT_EQ(parse_line({"--term"}).options.host, HostChoice::terminal);
    EXPECT_EQ(parse_line({"--plain"}).options.host, HostChoice::plain);
    EXPECT_EQ(parse_line({"--aspect", "square"}).options.aspect, Aspect::square);
    EXPECT_EQ(parse_line({"--aspect=square"}).options.aspect, Aspect::square);
    EXPECT_EQ(parse_line({"--aspect=4:3"}).options.aspect, Aspect::four_by_three);
    EXPECT_EQ(parse_line({"--colours=16"}).options.colours, Colours::ansi16);
    EXPECT_EQ(parse_line({"--colours", "256"}).options.colours, Colours::palette256);
    EXPECT_EQ(parse_line({"--col=truecolor"}).options.colours, Colours::truecolor);
    // The American spelling is the same option, and a prefix of both names it too.
    EXPECT_EQ(parse_line({"--colors=16"}).options.colours, Colours::ansi16);
    EXPECT_EQ(parse_line({"--colo", "256"}).options.colours, Colours::palette256);
    EXPECT_TRUE(parse_line({"-h"}).options.help);
    EXPECT_TRUE(parse_line({"--he"}).options.help);
    EXPECT_TRUE(parse_line({"--"}).error.empty());
    EXPECT_EQ(parse_line({"--window", "--"}).options.host, HostChoice::window);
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
    for (const auto& c : idle) EXPECT_EQ(parse_line({c.arg}).options.idle_us, c.us) << c.arg;
    EXPECT_EQ(parse_line({"--idle", "2"}).options.idle_us, 120'000'000U);
    EXPECT_EQ(parse_line({}).options.idle_us, 0U);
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
    const std::vector<std::vector<const char*>> wrong = {
        {"--bogus"},
        {"-w"},
        {"window"},
        {"--", "--window"},
        {"-"},
        {"-hw"},
        {"--aspect"},
        {"--aspect=wide"},
        {"--colours=8"},
        {"--help=yes"},
        {"--fullscreen=1"},
        {"--terminal", "--window"},
        {"--plain", "--terminal"},
        {"--window", "--plain"},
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
    const std::string help = help_text();
    for (const char* option :
         {"  --terminal ", "  --window ", "  --fullscreen ", "  --aspect=ASPECT ", "  --colours=MODE, --colors=MODE\n",
          "  --idle=MINUTES ", "  -h, --help ", "  --version "})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The man page's OPTIONS and the table the line is read by: the same options, each with a value
// in both or in neither.
TEST(Options, TheManPageListsTheOptionsOfTheTableAndNoOthers) {
    const auto page = testing::man_page_options(TELVO_SOURCE_DIR "/packaging/telvo-appgen.6");
    EXPECT_EQ(page, testing::table_options(option_table()));
}

// The parser itself, over a table of its own: GNU's rules for prefixes, aliases, short options,
// values and operands, and a message for each kind of mistake.
TEST(OptionTable, TheGnuRulesAndTheirMistakes) {
    enum { alpha, alphabet, beta, colour, value };
    constexpr cli::OptionRow table[] = {
        {"alpha", 'a', nullptr, alpha, "a"}, {"alphabet", 0, nullptr, alphabet, "b"}, {"beta", 'b', "N", beta, "c"},
        {"colour", 0, nullptr, colour, "d"}, {"color", 0, nullptr, colour, nullptr},  {"value", 0, "V", value, "e"},
    };
    auto parsed = [&](std::vector<const char*> args) {
        args.insert(args.begin(), "program");
        const cli::ParsedLine line = cli::parse_line(table, static_cast<int>(args.size()), args.data());
        std::string shown = line.error;
        for (const cli::GivenOption& given : line.items)
            shown += (shown.empty() ? "" : " ") + std::to_string(given.id) + ":" + given.value + ":" + given.written;
        return shown;
    };
    const struct {
        std::vector<const char*> args;
        const char* want;
    } cases[] = {
        {{"--alpha", "--alphabet", "--alphab"}, "0::--alpha 1::--alphabet 1::--alphab"},  // exact beats prefix
        {{"--b=3", "--beta", "4", "-b5", "-b", "6"}, "2:3:--b 2:4:--beta 2:5:-b 2:6:-b"},
        {{"--co", "--colo", "--color"}, "3::--co 3::--colo 3::--color"},  // aliases: one option
        {{"x", "-a", "--", "-a", "--beta"}, "-1:x:x 0::-a -1:-a:-a -1:--beta:--beta"},
        {{"--value=", "-", "--value", "--alpha"}, "4::--value -1:-:- 4:--alpha:--value"},
        {{"-ab7"}, "0::-a 2:7:-b"},
        {{"--alp"}, "option '--alp' is ambiguous"},
        {{"--gamma"}, "unrecognised option '--gamma'"},
        {{"--gamma=1"}, "unrecognised option '--gamma'"},
        {{"-z"}, "unrecognised option '-z'"},
        {{"-az"}, "unrecognised option '-z'"},
        {{"--alpha=1"}, "option '--alpha' takes no value"},
        {{"--colo=1"}, "option '--colour' takes no value"},
        {{"--beta"}, "option '--beta' needs a value"},
        {{"-b"}, "option '-b' needs a value"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        EXPECT_EQ(parsed(c.args), c.want) << shown;
    }
}

}  // namespace
}  // namespace telvo::options
