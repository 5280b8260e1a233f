// The program allocates nothing once it runs: a whole run on the headless host, every role's form
// opened, filled and saved, counted through a replaced global allocator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "support/run_program.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELVO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TELVO_SANITIZED 1
#endif

#ifndef TELVO_SANITIZED
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace telvo {
namespace {

TEST(Allocation, AWholeRunThroughEveryFormAllocatesNothing) {
#ifdef TELVO_SANITIZED
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#else
    const auto dir = std::filesystem::temp_directory_path() / ("telvo-alloc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    HeadlessHost host;
    host.record_sleeps(false);
    testing::script_start_up(host);
    std::uint64_t t = testing::carousel_us;
    for (int role = 0; role < 7; ++role) {
        host.extended_key(77, t);
        host.keys("\r", t + 500'000);
        host.keys("Ab", t + 1'000'000);
        for (int field = 0; field < 60; ++field) host.keys("\r", t + 1'000'000);
        host.keys("y", t + 1'000'000);
        t += 3'000'000;
    }
    host.extended_key(77, t);  // back to Exit
    host.keys("\r", t + 1'000'000);
    host.keys(" ", t + 2'000'000);

    allocations = 0;
    counting = true;
    const auto result = testing::run_program(host);
    counting = false;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(allocations.load(), 0);
#endif
}

}  // namespace
}  // namespace telvo
