// Where a door's session is written down: the directory's name, and the log line appended in one
// write and never through a link (the line itself: tests/records_test.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/records/session_directory.hpp"
#include "host/terminal/door/door.hpp"

namespace telvo::door {
namespace {

TEST(DoorSpool, SessionDirectoriesAreTheTimeAndEightRandomCharactersMode0700) {
    char pattern[] = "/tmp/telvo-spool-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string spool = pattern;
    const std::time_t t = 1'797'000'000;  // 2026-12-11T14:40:00Z (date -u -d @1797000000)
    const std::regex name("20261211T144000Z-[A-Za-z0-9]{8}");
    std::set<char> seen[8];
    for (int i = 0; i < 200; ++i) {
        const std::string path = records::make_session_directory(spool, t);
        ASSERT_FALSE(path.empty()) << std::strerror(errno);
        const std::string leaf = path.substr(spool.size() + 1);
        ASSERT_TRUE(std::regex_match(leaf, name)) << leaf;
        struct stat found {};
        ASSERT_EQ(::stat(path.c_str(), &found), 0);
        EXPECT_TRUE(S_ISDIR(found.st_mode));
        EXPECT_EQ(found.st_mode & 0777, 0700U);
        for (std::size_t k = 0; k < 8; ++k) seen[k].insert(leaf[leaf.size() - 8 + k]);
        ::rmdir(path.c_str());
    }
    // All eight vary (mkdtemp's two leading X's would stay "XX").
    for (const std::set<char>& at : seen) EXPECT_GT(at.size(), 20U);
    EXPECT_TRUE(records::make_session_directory(spool + "/missing", t).empty());
    EXPECT_EQ(errno, ENOENT);
    ::rmdir(spool.c_str());
}

TEST(DoorSpool, LinesAreAppendedAndASymlinkedLogIsRefused) {
    char pattern[] = "/tmp/telvo-spool-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string log = dir + "/sessions.log";
    ASSERT_TRUE(append_log_line(log, "one\n"));
    ASSERT_TRUE(append_log_line(log, "two\n"));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "one\ntwo\n");
    struct stat found{};
    ASSERT_EQ(::stat(log.c_str(), &found), 0);
    EXPECT_EQ(found.st_mode & 0777, 0600U);

    const std::string target = dir + "/elsewhere";
    const std::string linked = dir + "/linked.log";
    ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
    EXPECT_FALSE(append_log_line(linked, "three\n"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_NE(::access(target.c_str(), F_OK), 0) << "nothing written through the link";
    ::unlink(linked.c_str());

    // A FIFO in the log's place, without a reader and with one: refused at once, nothing written.
    const std::string fifo = dir + "/fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(append_log_line(fifo, "four\n"));
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(append_log_line(fifo, "four\n"));
    EXPECT_EQ(errno, EINVAL);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing written into the FIFO";
    ::close(reader);
    ::unlink(fifo.c_str());
    ::unlink(log.c_str());
    ::rmdir(dir.c_str());
}

TEST(DoorSpool, ATerminalTypeNamingUtf8GetsUtf8) {
    EXPECT_TRUE(terminal_type_says_utf8("xterm-utf8"));
    EXPECT_TRUE(terminal_type_says_utf8("ANSI-UTF-8"));
    EXPECT_FALSE(terminal_type_says_utf8("ANSI"));
    EXPECT_FALSE(terminal_type_says_utf8("SyncTERM"));
    EXPECT_FALSE(terminal_type_says_utf8("xterm"));
    EXPECT_FALSE(terminal_type_says_utf8(nullptr));
}

}  // namespace
}  // namespace telvo::door
