// What the door, the SSH wrapper and telvo-apps share: the sessions.log line read and written,
// UTC times, and small files read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/records/session_log.hpp"
#include "host/records/small_file.hpp"
#include "host/records/utc_time.hpp"

namespace telvo::records {
namespace {

constexpr std::time_t t = 1'797'000'000;  // 2026-12-11T14:40:00Z (date -u -d @1797000000)

TEST(SessionLog, TheLinesAreTheSshWrappersForm) {
    EXPECT_EQ(write_session_line(t, {{"client", "192.0.2.7"},
                                     {"dir", "20261211T144000Z-ab12CD34"},
                                     {"saved", "1"},
                                     {"status", "0"},
                                     {"node", "3"},
                                     {"handle", "Zq"}}),
              "2026-12-11T14:40:00Z client=192.0.2.7 dir=20261211T144000Z-ab12CD34 saved=1 status=0 node=3 "
              "handle=Zq\n");
    // A value stays one word whatever it holds, so that no value can end the line or add a key.
    EXPECT_EQ(write_session_line(t, {{"client", ""}, {"handle", "a b\tc\nd=e\x7f"}}),
              "2026-12-11T14:40:00Z client=- handle=a_b_c_d=e_\n");
    EXPECT_EQ(utc_iso(t), "2026-12-11T14:40:00Z");
    EXPECT_EQ(utc_compact(t), "20261211T144000Z");
    EXPECT_EQ(utc_day(t), "20261211");
}

TEST(SessionLog, KeyValueWordsTolerantlyAndUnknownKeysPassedOver) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* line;
        bool taken;
        Fields fields;  // "time" first
    };
    const Case cases[] = {
        {"2026-12-22T12:00:00Z client=192.0.2.7 dir=20261222T120000Z-Xy12Ab34 saved=1 status=0\n",
         true,
         {{"time", "2026-12-22T12:00:00Z"},
          {"client", "192.0.2.7"},
          {"dir", "20261222T120000Z-Xy12Ab34"},
          {"saved", "1"},
          {"status", "0"}}},
        {"2026-12-22T12:00:00Z node=3 handle=x=y loose dir=D1 client=::1 later=",
         true,
         {{"time", "2026-12-22T12:00:00Z"},
          {"node", "3"},
          {"handle", "x=y"},
          {"dir", "D1"},
          {"client", "::1"},
          {"later", ""}}},
        {"2026-12-22T12:00:00Z  client=-\tdir=D2 =x\r",
         true,
         {{"time", "2026-12-22T12:00:00Z"}, {"client", "-"}, {"dir", "D2"}}},
        {"2026-12-22T12:00:00Z", true, {{"time", "2026-12-22T12:00:00Z"}}},
        {"client=127.0.0.1 dir=D3", false, {}},
        {"", false, {}},
        {"   \r", false, {}},
        {"2026-12-22 12:00:00 client=x", false, {}},
        {"2026-12-22T12:00:00 client=x", false, {}},
        {"2026-12-22T12:0a:00Z client=x", false, {}},
    };
    for (const Case& c : cases) {
        SessionLine line;
        ASSERT_EQ(parse_session_line(c.line, line), c.taken) << c.line;
        Fields got;
        if (c.taken) got.emplace_back("time", line.time);
        for (const SessionField& field : line.fields) got.emplace_back(field.key, field.value);
        EXPECT_EQ(got, c.fields) << c.line;
    }
    // A key given twice: the last one counts.
    SessionLine line;
    ASSERT_TRUE(parse_session_line("2026-12-22T12:00:00Z dir=a dir=b", line));
    ASSERT_NE(line.find("dir"), nullptr);
    EXPECT_EQ(*line.find("dir"), "b");
    EXPECT_EQ(line.find("client"), nullptr);
}

class SmallFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/telvo-small-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string make(const std::string& name, const std::string& content) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
        return dir_ + "/" + name;
    }
    std::string dir_;
};

TEST_F(SmallFile, ReadToItsBoundAndOneByteMore) {
    const struct {
        std::size_t size;
        std::size_t most;
        std::size_t read;
    } cases[] = {{0, 10, 0},
                 {10, 10, 10},
                 {11, 10, 11},
                 {200'000, 10, 11},
                 {200'000, 150'000, 150'001},
                 {200'000, 300'000, 200'000}};
    for (const auto& c : cases) {
        const std::string path = make("f", std::string(c.size, 'x'));
        std::string content = "kept:";
        ASSERT_TRUE(read_small_file(path, content, {c.most})) << c.size;
        EXPECT_EQ(content.size(), 5 + c.read) << c.size << " bytes, at most " << c.most;
        EXPECT_EQ(content.substr(0, 5), "kept:");
    }
}

TEST_F(SmallFile, LinksAndFifosAreRefusedWhereAsked) {
    const std::string target = make("target", "abc");
    const std::string link = dir_ + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    std::string content;
    EXPECT_TRUE(read_small_file(link, content, {10}));
    EXPECT_EQ(content, "abc");
    content.clear();
    EXPECT_FALSE(read_small_file(link, content, {10, false}));
    EXPECT_EQ(errno, ELOOP);
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_small_file(fifo, content, {10, true, true}));  // refused, not waited on
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(read_small_file(dir_ + "/missing", content, {10}));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(content.empty());
}

}  // namespace
}  // namespace telvo::records
