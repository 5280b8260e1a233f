// The program allocates nothing once it runs: a whole run on the headless host, every role's form
// opened, filled and saved, counted through a replaced global allocator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/run_program.hpp"
#ifdef TELVO_COUNTING_ALLOCATOR
#include "support/counting_allocator.hpp"
#endif

namespace telvo {
namespace {

TEST(Allocation, AWholeRunThroughEveryFormAllocatesNothing) {
#ifndef TELVO_COUNTING_ALLOCATOR
    GTEST_SKIP() << "allocations are counted only outside the sanitizers, which keep their own operator new";
#else
    const auto dir = std::filesystem::temp_directory_path() / ("telvo-alloc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    HeadlessHost host;
    host.record_sleeps(false);
    testing::script_every_form_saved(host);

    const auto before = testing::allocations_so_far();
    const auto result = testing::run_program(host);
    const auto after = testing::allocations_so_far();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(after.calls - before.calls, 0U);
#endif
}

}  // namespace
}  // namespace telvo
