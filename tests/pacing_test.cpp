// Pacing when drawing a frame takes time: the headless host charges a cost per present, and the
// pauses of delay_ms, the fixed-rate passes of pace_frame and the pulse passes must absorb it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/console.hpp"
#include "console/host_side.hpp"
#include "driver/driver.hpp"
#include "effects/effects.hpp"
#include "host/headless/headless_host.hpp"

namespace telvo {
namespace {

struct Pacing : ::testing::Test {
    void SetUp() override {
        reset_program_state();
        console_init(host);
        host.on_present = [this](const Frame&, std::uint64_t at_us) { presents.push_back(at_us); };
    }
    HeadlessHost host;
    std::vector<std::uint64_t> presents;
};

TEST_F(Pacing, DelayCountsItsPauseFromTheCall) {
    for (const std::uint64_t cost_us : {0U, 3'000U, 19'999U, 20'000U, 25'000U}) {
        host.set_present_cost_us(cost_us);
        const std::uint64_t start = host.now_us();
        delay_ms(20);
        EXPECT_EQ(host.now_us() - start, std::max<std::uint64_t>(20'000, cost_us)) << "present cost " << cost_us;
    }
}

TEST_F(Pacing, FixedRatePassesAbsorbTheirDrawing) {
    constexpr int period_us = 14'286;
    host.set_present_cost_us(5'000);
    for (int pass = 0; pass < 12; ++pass) pace_frame(period_us);
    ASSERT_EQ(presents.size(), 12U);
    for (std::size_t k = 2; k < presents.size(); ++k)
        EXPECT_EQ(presents[k] - presents[k - 1], static_cast<std::uint64_t>(period_us)) << "pass " << k;
}

TEST_F(Pacing, ADrawNearlyAPeriodLongKeepsTheBoundaryAndAnOverrunStartsAFreshCount) {
    constexpr std::uint64_t period_us = 10'000;
    std::size_t pass = 0;
    host.on_present = [&](const Frame&, std::uint64_t at_us) {
        presents.push_back(at_us);
        // Pass 4 draws for 9/10 of its period; pass 8 overruns it by half.
        host.set_present_cost_us(pass == 4 ? 9'000 : pass == 8 ? 15'000 : 1'000);
        ++pass;
    };
    for (int k = 0; k < 14; ++k) pace_frame(static_cast<int>(period_us));
    ASSERT_EQ(presents.size(), 14U);
    // The first pass starts the count; until the overrun every pass begins on its boundary.
    const std::uint64_t origin = presents[1] - period_us;
    for (std::size_t k = 1; k <= 8; ++k) EXPECT_EQ(presents[k], origin + k * period_us) << "pass " << k;
    // The pass after the overrun does not race to make up for it: it is a whole period after the
    // overrun's end, and the count goes on from there.
    EXPECT_EQ(presents[9], presents[8] + 15'000 + period_us);
    for (std::size_t k = 10; k < presents.size(); ++k) EXPECT_EQ(presents[k] - presents[k - 1], period_us) << k;
}

TEST_F(Pacing, PulsePassesKeepTheirDeadlines) {
    host.set_present_cost_us(4'000);
    host.keys("k", 2'000'000);
    ASSERT_EQ(wait_key_pulsing(), 'k');
    // The pulse's frames, from the second (the first starts the count) to the last pass.
    ASSERT_GT(presents.size(), 100U);
    for (std::size_t k = 2; k + 1 < presents.size(); ++k)
        EXPECT_EQ(presents[k] - presents[k - 1], static_cast<std::uint64_t>(pulse_pass_us)) << "pass " << k;
}

}  // namespace
}  // namespace telvo
