// Saving into a directory the user may not write to, onto a full disk, past the file size limit,
// over a read-only file, among planted links, and a crash in the middle of a save: each made for
// real where the suite can (a child process as another user; a small file system of the child's
// own; a resource limit; a terminal host set up on a pty of the child's own), and the first two
// also injected through the headless host. Every failure ends on the error message with status
// 1, leaves no temporary file, and leaves an earlier file of the same name as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "host/terminal/terminal_host.hpp"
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
    int died_of = 0;  // the signal that ended the child before it could report
    bool returned = false;  // the main routine returned: the file error path
    int status = -1;
    bool error_screen = false;  // the message alone on a cleared screen
    bool earlier_unchanged = false;
    bool saved_whole = false;  // the earlier name holds a plain file of the 2,000-byte page
    unsigned earlier_mode = 0;  // its permission bits after the run
    char entries[4096] = {};  // the directory's names after the run, space-separated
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
    struct stat found {};
    if (lstat(earlier_name, &found) == 0) {
        outcome.earlier_mode = found.st_mode & 07777;
        outcome.saved_whole = S_ISREG(found.st_mode) && found.st_size == screen_cells;
    }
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
    if (got != sizeof outcome && WIFSIGNALED(status)) {
        SaveOutcome died;
        died.died_of = WTERMSIG(status);
        return died;
    }
    if (got != sizeof outcome) return skipped("the child process ended without a report");
    return outcome;
}

// In a child: becomes user nobody, for a check that root's privilege would bypass.
bool become_nobody(std::string& why) {
    if (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0) return true;
    why = std::string("cannot become user nobody: ") + std::strerror(errno);
    return false;
}

// In a child: a pty of its own as standard input and output, and the terminal host started on
// it, with the signal set-up the program has (the master end stays open in the child).
bool start_terminal_host_on_pty(std::string& why) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        why = std::string("no pty: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(master);
    const int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0 || dup2(slave, STDIN_FILENO) < 0 || dup2(slave, STDOUT_FILENO) < 0) {
        why = "the pty's other end cannot be opened";
        return false;
    }
    // The host takes only the controlling terminal: the pty becomes the child's, in a session of
    // its own.
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
        why = std::string("the pty cannot be made the controlling terminal: ") + std::strerror(errno);
        return false;
    }
    if (const TerminalStart started = TerminalHost::start(); started.host == nullptr) {
        why = started.error;
        return false;
    }
    return true;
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
    EXPECT_EQ(outcome.died_of, 0) << strsignal(outcome.died_of);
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
            std::string why;
            if (!become_nobody(why)) return skipped(why);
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
            return skipped(std::string("no mount namespace: ") + std::strerror(errno) +
                           " (a user namespace is refused in a chroot, in some containers, and where the kernel forbids them)");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            const int error = errno;
            return skipped(std::string("mounts cannot be made private: ") + std::strerror(error) +
                           (error == EINVAL ? " (the root is no mount point, as in a chroot)" : ""));
        }
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
            return skipped(std::string("no tmpfs may be mounted: ") + std::strerror(errno));
        if (chdir(path.c_str()) != 0) return skipped("cannot enter the small file system");
        testing::write_whole_file(earlier_name, earlier_bytes);
        const int filler = open("filler", O_WRONLY | O_CREAT, 0644);
        const std::vector<char> block(4096, 'f');
        while (write(filler, block.data(), block.size()) > 0) {}
        while (write(filler, block.data(), 1) > 0) {}
        const bool full = errno == ENOSPC;
        close(filler);
        if (!full) return skipped("the small file system did not fill");
        return attempt_save();
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.why;
    expect_failed_save(outcome);
    EXPECT_STREQ(outcome.entries, (std::string(earlier_name) + " filler").c_str());
}

TEST_F(FaultRunTest, ReplacedFileKeepsItsPermissions) {
    // An application holds a name, an address and a phone number: a private one stays private.
    for (const unsigned mode : {0600U, 0640U, 0604U, 0660U, 0666U}) {
        SCOPED_TRACE(mode);
        testing::write_whole_file(earlier_name, earlier_bytes);
        ASSERT_EQ(chmod(earlier_name, mode), 0);
        const SaveOutcome outcome = attempt_save();
        EXPECT_FALSE(outcome.returned);
        EXPECT_TRUE(outcome.saved_whole);
        EXPECT_EQ(outcome.earlier_mode, mode);
        EXPECT_STREQ(outcome.entries, earlier_name);
    }
}

TEST_F(FaultRunTest, NewFileHasTheUsualPermissions) {
    ASSERT_EQ(unlink(earlier_name), 0);
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        const SaveOutcome outcome = in_child([mask] {
            umask(mask);
            return attempt_save();
        });
        ASSERT_FALSE(outcome.skipped) << outcome.why;
        EXPECT_TRUE(outcome.saved_whole);
        EXPECT_EQ(outcome.earlier_mode, 0666U & ~static_cast<unsigned>(mask));
        unlink(earlier_name);
    }
}

TEST_F(FaultRunTest, ReadOnlyFileIsNotReplaced) {
    // A file its user may not write is refused as opening it for writing would refuse it. Root
    // may open any file for writing, so as root the check runs as user nobody, in a directory
    // nobody may write to: what stops the save is the file's mode, not the directory.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chmod(".", 0777), 0);
    }
    for (const unsigned mode : {0444U, 0400U, 0000U}) {
        SCOPED_TRACE(mode);
        testing::write_whole_file(earlier_name, earlier_bytes);
        ASSERT_EQ(chmod(earlier_name, mode), 0);
        const SaveOutcome outcome = in_child([root] {
            std::string why;
            if (root && !become_nobody(why)) return skipped(why);
            if (access(earlier_name, W_OK) == 0) return skipped("this user may write to a read-only file");
            return attempt_save();
        });
        if (outcome.skipped) GTEST_SKIP() << outcome.why;
        EXPECT_TRUE(outcome.returned);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.error_screen);
        EXPECT_EQ(outcome.earlier_mode, mode);
        EXPECT_STREQ(outcome.entries, earlier_name);
        ASSERT_EQ(chmod(earlier_name, 0600), 0);
        EXPECT_EQ(testing::read_whole_file(earlier_name), earlier_bytes);
        unlink(earlier_name);
    }
    if (root) {
        // Root itself replaces such a file, as it could open it, and keeps its mode.
        testing::write_whole_file(earlier_name, earlier_bytes);
        ASSERT_EQ(chmod(earlier_name, 0444), 0);
        const SaveOutcome outcome = attempt_save();
        EXPECT_TRUE(outcome.saved_whole);
        EXPECT_EQ(outcome.earlier_mode, 0444U);
    }
}

// Names planted in the directory, as anyone sharing it could: links to a file of value, links
// that lead nowhere (following one would create its target), and plain files that an earlier run
// left behind. None stops a save within the host's tries, none is followed or touched.
TEST_F(FaultRunTest, PlantedNamesNeitherStopASaveNorAreFollowed) {
    const std::string target = earlier_name;
    auto old_names = [&](int count) {
        std::vector<std::string> names;
        for (int k = 1; k <= count; ++k) names.push_back("." + target + ".tmp" + std::to_string(k));
        return names;
    };
    auto known_names = [&](int count) {
        std::vector<std::string> names;
        for (int k = 1; k <= count; ++k)
            names.push_back(HeadlessHost::temporary_name(target, static_cast<unsigned>(k)));
        return names;
    };
    std::vector<std::string> every_known = known_names(PosixFileHost::temporary_name_tries);
    const struct {
        const char* what;
        std::vector<std::string> links;  // to "valued"
        std::vector<std::string> dangling;  // to "made-through-a-link"
        std::vector<std::string> stale;  // plain files
        bool random_names;
        bool target_is_link;
        bool saves;
    } cases[] = {
        {"sixteen links of the old serial names, random names", old_names(16), {}, {}, true, false, true},
        {"sixteen links at the names tried first", known_names(16), {}, {}, false, false, true},
        {"dangling links at the names tried first", {}, known_names(16), {}, false, false, true},
        {"stale temporary files of earlier runs", {}, {}, known_names(3), false, false, true},
        {"the target itself a link: the link is replaced", {}, {}, {}, false, true, true},
        {"every name the host would try taken", every_known, {}, {}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScratchDirectory scratch;
        testing::write_whole_file("valued", "valued");
        testing::write_whole_file(earlier_name, earlier_bytes);
        std::vector<std::string> want{"valued"};
        for (const std::string& name : c.links) ASSERT_EQ(symlink("valued", name.c_str()), 0);
        for (const std::string& name : c.dangling) ASSERT_EQ(symlink("made-through-a-link", name.c_str()), 0);
        for (const std::string& name : c.stale) testing::write_whole_file(name, "stale");
        if (c.target_is_link) {
            ASSERT_EQ(unlink(earlier_name), 0);
            ASSERT_EQ(symlink("valued", earlier_name), 0);
        }
        want.push_back(earlier_name);
        for (const auto* list : {&c.links, &c.dangling, &c.stale}) want.insert(want.end(), list->begin(), list->end());
        std::sort(want.begin(), want.end());

        const bool random_names = c.random_names;
        const SaveOutcome outcome =
            attempt_save([random_names](HeadlessHost& host) { host.random_temporary_names(random_names); });
        EXPECT_EQ(outcome.returned, !c.saves);
        EXPECT_EQ(outcome.saved_whole, c.saves);
        if (!c.saves) {
            EXPECT_TRUE(outcome.earlier_unchanged);
        }
        EXPECT_EQ(testing::read_whole_file("valued"), "valued");
        EXPECT_EQ(outcome.entries, joined(want));
        for (const auto* list : {&c.links, &c.dangling}) {
            for (const std::string& name : *list) {
                struct stat found {};
                EXPECT_TRUE(lstat(name.c_str(), &found) == 0 && S_ISLNK(found.st_mode)) << name;
            }
        }
        for (const std::string& name : c.stale) EXPECT_EQ(testing::read_whole_file(name), "stale") << name;
    }
}

TEST_F(FaultRunTest, FileSizeLimit) {
    // As after `ulimit -f 1`: the kernel refuses the bytes past 1,024 of any file the process
    // writes. With the program's own signal set-up (the terminal host's, on a pty of the child's
    // own) the save fails on the write rather than the process dying of SIGXFSZ.
    const SaveOutcome outcome = in_child([] {
        std::string why;
        if (!start_terminal_host_on_pty(why)) return skipped(why);
        const rlimit limit{1024, 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return skipped(std::string("no file size limit: ") + std::strerror(errno));
        return attempt_save();
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.why;
    expect_failed_save(outcome);
    EXPECT_STREQ(outcome.entries, earlier_name);
}

TEST_F(FaultRunTest, CrashDuringASaveLeavesNoTemporaryFile) {
    // A child with the terminal host's crash handlers crashes in the middle of writing the
    // application, its temporary file made and its bytes on their way.
    for (const int crash : {SIGSEGV, SIGABRT, SIGBUS}) {
        SCOPED_TRACE(strsignal(crash));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            std::string why;
            if (!start_terminal_host_on_pty(why)) _exit(77);
            attempt_save([crash](HeadlessHost& host) {
                host.on_file_write = [crash] {
                    // The test shows something only when there is a temporary file to remove.
                    if (access(HeadlessHost::temporary_name(earlier_name, 1).c_str(), F_OK) != 0) _exit(3);
                    raise(crash);
                };
            });
            _exit(4);  // the save went through without a crash
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no pty for the terminal host";
        ASSERT_FALSE(WIFEXITED(status)) << "the child exited with status " << WEXITSTATUS(status);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), crash);
        EXPECT_EQ(joined(names_here()), earlier_name);
        EXPECT_EQ(testing::read_whole_file(earlier_name), earlier_bytes);
    }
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
