#include <gtest/gtest.h>

#include "support/run_program.hpp"

namespace telvo {
namespace {

TEST(WholeRun, EnterOnExitEndsWithStatusZero) {
    HeadlessHost host;
    host.keys(" ", 6'000'000);
    host.keys("\r", 20'000'000);
    host.keys("x", 21'000'000);
    const auto result = testing::run_program(host);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace telvo
