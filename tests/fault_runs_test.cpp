// Saving into a directory the user may not write to, and onto a full disk: each made for real
// where the suite can (a child process as another user; a small file system of the child's own),
// and each also injected through the headless host. Every way ends on the error message with
// status 1, leaves no temporary file, and leaves an earlier file of the same name as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using testing::operator+=;

constexpr char earlier_name[] = "Ab-Artist.app";
constexpr char earlier_bytes[] = "an earlier application";
constexpr char error_message[] = "Error creating application!";
constexpr uid_t nobody = 65534;

// What a save attempt gave. Plain data, so that a child process can hand it back whole.
struct SaveOutcome {
    bool skipped = false;
    char why[160] = {};
    bool returned = false;  // the main routine returned: the file error path
    int status = -1;
    bool error_screen = false;  // the message alone on a cleared screen
    bool earlier_unchanged = false;
    char entries[256] = {};  // the directory's names after the run, space-separated
};

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

std::vector<std::string> names_here() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Through the start-up to Artist, the form filled with handle "Ab", saved with Y.
SaveOutcome attempt_save(const std::function<void(HeadlessHost&)>& configure = {}) {
    HeadlessHost host;
    host.record_sleeps(false);
    if (configure) configure(host);
    testing::script_start_up(host);
    std::vector<std::uint8_t> keys{0, 77, 13};
    keys += testing::text_keys("Ab");
    // Enter past every field; at the prompt the surplus is ignored.
    keys += std::vector<std::uint8_t>(60, 13);
    keys += testing::text_keys("y");
    testing::script(host, keys, testing::carousel_us);
    const testing::RunResult result = testing::run_program(host);

    SaveOutcome outcome;
    outcome.returned = result.returned;
    outcome.status = result.status;
    outcome.error_screen = true;
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column) {
            const bool in_message = row == 1 && column < static_cast<int>(sizeof error_message);
            const auto want = static_cast<std::uint8_t>(in_message ? error_message[column - 1] : ' ');
            if (screen_cell(column, row).character != want) outcome.error_screen = false;
        }
    outcome.earlier_unchanged = testing::read_whole_file(earlier_name) == earlier_bytes;
    std::strncpy(outcome.entries, joined(names_here()).c_str(), sizeof outcome.entries - 1);
    return outcome;
}

SaveOutcome skipped(const std::string& why) {
    SaveOutcome outcome;
    outcome.skipped = true;
    std::strncpy(outcome.why, why.c_str(), sizeof outcome.why - 1);
    return outcome;
}

// Runs `body` in a child process and hands back what it returned; the child ends without
// running the test framework's exit code.
SaveOutcome in_child(const std::function<SaveOutcome()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return skipped("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) return skipped("fork failed");
    if (pid == 0) {
        close(fds[0]);
        const SaveOutcome outcome = body();
        const ssize_t n = write(fds[1], &outcome, sizeof outcome);
        _exit(n == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
    }
    close(fds[1]);
    SaveOutcome outcome;
    std::size_t got = 0;
    while (got < sizeof outcome) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(&outcome) + got, sizeof outcome - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof outcome) return skipped("the child process ended without a report");
    return outcome;
}

bool write_text_file(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Without privilege, a user namespace (where the kernel allows one) brings a mount namespace in
// which this user is root and may mount a tmpfs.
bool enter_user_and_mount_namespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    return write_text_file("/proc/self/setgroups", "deny") &&
           write_text_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_text_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

void expect_failed_save(const SaveOutcome& outcome) {
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.error_screen);
    EXPECT_TRUE(outcome.earlier_unchanged);
}

class FaultRunTest : public ::testing::Test {
protected:
    void SetUp() override { testing::write_whole_file(earlier_name, earlier_bytes); }
    testing::ScratchDirectory directory;
};

TEST_F(FaultRunTest, DirectoryNotWritable) {
    // Readable and searchable, but not writable by whoever runs the program.
    SaveOutcome outcome;
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(".", 0755), 0);
        outcome = in_child([] {
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                return skipped(std::string("cannot become user nobody: ") + std::strerror(errno));
            if (access(".", W_OK) == 0) return skipped("user nobody may write to the directory");
            return attempt_save();
        });
    } else {
        ASSERT_EQ(chmod(".", 0555), 0);
        outcome = access(".", W_OK) == 0 ? skipped("this user may write to a read-only directory") : attempt_save();
    }
    chmod(".", 0700);
    if (outcome.skipped) GTEST_SKIP() << outcome.why;
    expect_failed_save(outcome);
    EXPECT_STREQ(outcome.entries, earlier_name);
}

TEST_F(FaultRunTest, DiskFull) {
    // A 64 KiB file system mounted over the directory in a mount namespace of the child's own
    // (through a user namespace when not root), holding the earlier file, filled to the last byte.
    const std::string path = directory.path();
    const SaveOutcome outcome = in_child([&path] {
        if (unshare(CLONE_NEWNS) != 0 && !enter_user_and_mount_namespace())
            return skipped(std::string("no mount namespace: ") + std::strerror(errno));
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return skipped(std::string("mounts cannot be made private: ") + std::strerror(errno));
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
            return skipped(std::string("no tmpfs may be mounted: ") + std::strerror(errno));
        if (chdir(path.c_str()) != 0) return skipped("cannot enter the small file system");
        testing::write_whole_file(earlier_name, earlier_bytes);
        const int filler = open("filler", O_WRONLY | O_CREAT, 0644);
        const std::vector<char> block(4096, 'f');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        while (write(filler, block.data(), 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        close(filler);
        if (!full) return skipped("the small file system did not fill");
        return attempt_save();
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.why;
    expect_failed_save(outcome);
    EXPECT_STREQ(outcome.entries, (std::string(earlier_name) + " filler").c_str());
}

// The same faults, and the rename refused, made by the headless host where no real one can be.
TEST_F(FaultRunTest, InjectedFaults) {
    const struct {
        const char* what;
        std::function<void(HeadlessHost&)> configure;
    } cases[] = {
        {"directory not writable", [](HeadlessHost& host) { host.fail_create = true; }},
        {"disk full", [](HeadlessHost& host) { host.fail_write_after_bytes = 0; }},
        {"rename refused", [](HeadlessHost& host) { host.fail_rename = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SaveOutcome outcome = attempt_save(c.configure);
        expect_failed_save(outcome);
        EXPECT_STREQ(outcome.entries, earlier_name);
    }
}

}  // namespace
}  // namespace telvo
