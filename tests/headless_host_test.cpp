// The headless host's own options that whole-program runs rely on: files kept in memory, and
// runs bounded by their script and by a count of presents.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using testing::operator+=;
using Bytes = std::vector<std::uint8_t>;

// Start-up, Right to Artist, the form with handle "Ab" saved, then Left to Exit.
void script_artist_save(HeadlessHost& host) {
    testing::script_start_up(host);
    std::vector<std::uint8_t> keys{0, 77, 13};
    keys += testing::text_keys("Ab");
    keys += std::vector<std::uint8_t>(40, 13);
    keys += testing::text_keys("y");
    keys += std::vector<std::uint8_t>{keys::extended, keys::scan_left};
    keys += testing::text_keys("\rx");
    testing::script(host, keys, testing::carousel_us);
}

TEST(HeadlessHostFiles, MemoryHoldsWhatARealSaveWritesAndTheDirectoryStaysUntouched) {
    testing::ScratchDirectory directory;
    HeadlessHost real;
    script_artist_save(real);
    ASSERT_EQ(testing::run_program(real).status, 0);
    const std::string on_disk = testing::read_whole_file("Ab-Artist.app");
    ASSERT_EQ(on_disk.size(), 2000U);
    std::filesystem::remove("Ab-Artist.app");

    HeadlessHost memory;
    memory.keep_files_in_memory(true);
    std::vector<std::string> renamed;
    memory.on_rename = [&renamed](const char*, const char* to) { renamed.emplace_back(to); };
    script_artist_save(memory);
    EXPECT_EQ(testing::run_program(memory).status, 0);
    EXPECT_TRUE(directory.entries().empty());
    ASSERT_EQ(memory.memory_files().size(), 1U);
    const auto& [name, bytes] = *memory.memory_files().begin();
    EXPECT_EQ(name, "Ab-Artist.app");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), on_disk);
    EXPECT_EQ(renamed, std::vector<std::string>{"Ab-Artist.app"});
}

TEST(HeadlessHostFiles, FaultsInMemoryLeaveTheEarlierFileAndNoTemporary) {
    testing::ScratchDirectory directory;
    const Bytes earlier{'o', 'l', 'd'};
    for (const bool short_write : {true, false}) {
        SCOPED_TRACE(short_write ? "short write" : "rename refused");
        HeadlessHost host;
        host.keep_files_in_memory(true);
        host.put_memory_file("Ab-Artist.app", earlier);
        if (short_write) {
            host.fail_write_after_bytes = 1000;
        } else {
            host.fail_rename = true;
        }
        script_artist_save(host);
        const auto result = testing::run_program(host);
        EXPECT_TRUE(result.returned);
        EXPECT_EQ(result.status, 1);
        const std::map<std::string, Bytes> want{{"Ab-Artist.app", earlier}};
        EXPECT_EQ(host.memory_files(), want);
        EXPECT_TRUE(directory.entries().empty());
    }
}

TEST(HeadlessHostBounds, RunEndsAtTheFirstPollOnceTheScriptIsUsed) {
    // The one key ends the start-up wait; the start-up then polls to discard keys, and there the
    // run ends, rather than an hour later on the carousel.
    HeadlessHost host;
    host.end_when_script_used(true);
    testing::script_start_up(host);
    const auto result = testing::run_program(host);
    EXPECT_TRUE(result.script_ended);
    EXPECT_LT(result.end_us, testing::carousel_us);

    // Without the option the same run goes on until its time limit.
    HeadlessHost unbounded;
    unbounded.set_time_limit_us(60'000'000);
    testing::script_start_up(unbounded);
    EXPECT_GT(testing::run_program(unbounded).end_us, 60'000'000U);
}

TEST(HeadlessHostBounds, PresentLimitEndsTheRunAtThePresentPastIt) {
    HeadlessHost host;
    host.set_present_limit(3);
    console_init(host);
    for (int k = 0; k < 3; ++k) delay_ms(1);
    try {
        delay_ms(1);
        FAIL() << "the fourth present went through";
    } catch (const ScriptEnded& ended) {
        EXPECT_TRUE(ended.over_present_limit);
    }
    EXPECT_EQ(host.present_count(), 4U);
}

}  // namespace
}  // namespace telvo
