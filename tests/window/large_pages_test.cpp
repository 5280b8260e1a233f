// SDL's memory with its large blocks mapped apart: contents kept through every reallocation,
// between the two kinds of block too, and SDL's own blocks from before handed to the C library.
#include "host/window/large_pages.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace telvo {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

void fill_pattern(void* block, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
}

// The count of leading bytes that still hold the pattern.
std::size_t pattern_kept(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(i * 7 + i / 4096)) return i;
    return size;
}

TEST(LargePages, BlocksKeepTheirContentsAsTheyGrowShrinkAndChangeKind) {
    const std::size_t first = 3 * mib;
    void* block = large_pages::allocate(first);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(large_pages::mapped_apart(block));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % large_pages::page_size, 0U);
    fill_pattern(block, first);
    std::size_t size = first;

    struct Step {
        std::size_t size;
        bool apart;
    };
    // Up past its pages, down within them, below the large size, and back up.
    for (const Step step : {Step{5 * mib, true}, Step{mib + 1, true}, Step{100, false}, Step{2 * mib, true}}) {
        SCOPED_TRACE(step.size);
        const std::size_t kept = std::min(size, step.size);
        void* moved = large_pages::reallocate(block, step.size);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(large_pages::mapped_apart(moved), step.apart);
        EXPECT_EQ(pattern_kept(moved, kept), kept);
        fill_pattern(moved, step.size);
        block = moved;
        size = step.size;
    }
    large_pages::release(block);
    EXPECT_FALSE(large_pages::mapped_apart(block));
}

TEST(LargePages, SmallBlocksAndBlocksFromBeforeAreTheCLibrarys) {
    void* small = large_pages::allocate(100);
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(large_pages::mapped_apart(small));
    large_pages::release(small);

    // Blocks that SDL's own functions gave out, as before the host hands SDL these.
    SDL_malloc_func sdl_malloc = nullptr;
    SDL_calloc_func sdl_calloc = nullptr;
    SDL_realloc_func sdl_realloc = nullptr;
    SDL_free_func sdl_free = nullptr;
    SDL_GetOriginalMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
    for (const std::size_t size : {std::size_t{64}, 2 * mib}) {
        SCOPED_TRACE(size);
        void* theirs = sdl_malloc(size);
        ASSERT_NE(theirs, nullptr);
        EXPECT_FALSE(large_pages::mapped_apart(theirs));
        fill_pattern(theirs, size);
        // Grown into a block mapped apart: the contents move with it.
        void* grown = large_pages::reallocate(theirs, 4 * mib);
        ASSERT_NE(grown, nullptr);
        EXPECT_TRUE(large_pages::mapped_apart(grown));
        EXPECT_EQ(pattern_kept(grown, size), size);
        large_pages::release(grown);
    }
    large_pages::release(sdl_malloc(32));
    large_pages::release(nullptr);
}

TEST(LargePages, ZeroedBlocksAreZeroAndAnOverflowingCountIsRefused) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{3 * 1024}}) {
        SCOPED_TRACE(count);
        auto* bytes = static_cast<unsigned char*>(large_pages::allocate_zeroed(count, 1024));
        ASSERT_NE(bytes, nullptr);
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < count * 1024; ++i) nonzero += bytes[i] != 0;
        EXPECT_EQ(nonzero, 0U);
        large_pages::release(bytes);
    }
    EXPECT_EQ(large_pages::allocate_zeroed(SIZE_MAX / 2, 4), nullptr);
}

TEST(LargePages, BeyondTheTableLargeBlocksComeFromTheCLibrary) {
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(large_pages::allocate(mib));
    int apart = 0;
    for (void* block : blocks) {
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, 4096);
        apart += large_pages::mapped_apart(block);
    }
    EXPECT_GT(apart, 0);
    EXPECT_LT(apart, 40);
    for (void* block : blocks) large_pages::release(block);
    void* again = large_pages::allocate(mib);
    EXPECT_TRUE(large_pages::mapped_apart(again));
    large_pages::release(again);
}

}  // namespace
}  // namespace telvo
