// The idle limit on the virtual clock: whole runs of the program that end, as a hang-up ends
// them, at the exact time the limit passes after the last key to arrive, wherever the program
// is waiting then (a pause of the start-up, the pulsing key wait, the carousel, a field), and
// save nothing. The end time is worked out here from the key times alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.hpp"
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

struct TimedKey {
    std::uint64_t at_us;
    std::uint8_t value;
};

// The naive rule: walking the keys in time order, the run ends at the first gap longer than the
// limit (the count starting at 0), or at the limit after the last key.
std::uint64_t expected_end_us(std::vector<TimedKey> keys, std::uint64_t limit_us) {
    std::sort(keys.begin(), keys.end(), [](const TimedKey& a, const TimedKey& b) { return a.at_us < b.at_us; });
    std::uint64_t last = 0;
    for (const TimedKey& key : keys) {
        if (key.at_us > last + limit_us) break;
        last = key.at_us;
    }
    return last + limit_us;
}

constexpr std::uint64_t s = 1'000'000;

TEST(IdleLimit, EndsAtTheLimitAfterTheLastKeyWhereverTheProgramWaits) {
    const std::uint8_t ext = keys::extended;
    const std::uint8_t right = keys::scan_right;
    const struct {
        const char* where;
        std::uint64_t limit_us;
        std::vector<TimedKey> keys;
    } cases[] = {
        {"the fade-in, no key", 1 * s + 1, {}},
        {"the hold before the key wait, a key unread meanwhile", 3 * s, {{1 * s, ' '}}},
        {"the pulsing key wait", 60 * s, {}},
        {"the carousel",
         60 * s,
         {{6 * s, ' '},
          {20 * s, ext},
          {20 * s, right},
          {70 * s, ext},
          {70 * s, right},
          {125 * s + 500'000, ext},
          {125 * s + 500'000, right}}},
        {"a field of the form, typed into",
         30 * s,
         {{6 * s, ' '}, {15 * s, ext}, {15 * s, right}, {16 * s, '\r'}, {17 * s, 'A'}, {17 * s + 300'000, 'b'}}},
        {"a key after a gap longer than the limit comes too late",
         20 * s,
         {{6 * s, ' '}, {15 * s, ext}, {15 * s, right}, {36 * s, ext}, {36 * s, right}}},
        {"the carousel again, the form abandoned",
         45 * s,
         {{6 * s, ' '}, {15 * s, ext}, {15 * s, right}, {16 * s, '\r'}, {17 * s, 'A'}, {18 * s, '\x1b'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        testing::ScratchDirectory directory;
        HeadlessHost host;
        host.set_idle_limit_us(c.limit_us);
        for (const TimedKey& key : c.keys) host.key_at(key.at_us, key.value);
        const testing::RunResult result = testing::run_program(host);
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(result.status, 129);
        EXPECT_EQ(result.end_us, expected_end_us(c.keys, c.limit_us));
        EXPECT_TRUE(directory.entries().empty()) << "the idle end saved something";
    }
}

TEST(IdleLimit, NoLimitByDefault) {
    // Untouched for the host's hour of virtual time, the run is still waiting for a key.
    HeadlessHost host;
    const testing::RunResult result = testing::run_program(host);
    EXPECT_TRUE(result.script_ended);
    EXPECT_FALSE(result.ended);
}

}  // namespace
}  // namespace telvo
