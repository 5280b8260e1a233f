// Where a door's session is written down: the directory's name, and the log line appended in one
// write and never through a link (the line itself: tests/records_test.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/terminal/door/door.hpp"

namespace telvo::door {
namespace {

TEST(DoorSpool, TheSessionsDirectoryNameIsTheSshWrappers) {
    const std::time_t t = 1'797'000'000;  // 2026-12-11T14:40:00Z (date -u -d @1797000000)
    EXPECT_EQ(session_directory_template(t), "20261211T144000Z-XXXXXXXX");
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
