// The application file: whole runs of the program for every role, the file's name, and the ways
// writing it can fail. Each test runs in a fresh directory of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/forms.hpp"
#include "assets/images.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "forms/forms.hpp"
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using testing::operator+=;
using testing::text_keys;
using Keys = std::vector<std::uint8_t>;

constexpr std::uint64_t start_key_us = 6'000'000;  // ends the key wait of the start-up
constexpr std::uint64_t carousel_us = 15'000'000;  // the carousel is running by then

// What is typed into each field of a form, in field list order (missing ones stay untouched).
using FormTexts = std::vector<std::string>;

// The keys of one opening of the role's form: Enter, each field's text ended by Enter, then
// `answer` at the prompt.
Keys form_session(int role, const FormTexts& texts, const Keys& answer) {
    Keys keys{13};
    for (std::size_t i = 0; i < testing::form_fields(role).size(); ++i)
        keys += text_keys((i < texts.size() ? texts[i] : "") + "\r");
    keys += answer;
    return keys;
}

// A whole run: through the start-up, Right to `role`, the given form sessions, then Right on to
// Exit, Enter and a key on the exit screen.
testing::RunResult run_sessions(HeadlessHost& host, int role, const std::vector<Keys>& sessions) {
    host.key_at(start_key_us, ' ');
    Keys keys;
    for (int k = 0; k <= role; ++k) keys += Keys{keys::extended, keys::scan_right};
    for (const Keys& session : sessions) keys += session;
    for (int k = role; k < exit_role; ++k) keys += Keys{keys::extended, keys::scan_right};
    keys += text_keys("\rx");
    testing::script(host, keys, carousel_us);
    return testing::run_program(host);
}

// The page the file must hold: the role's title in its rectangle on a blank band, the blank
// prompt row, the form with the typed texts, and the first row of the main frame.
std::string expected_page(int role, const FormTexts& texts) {
    std::string page(screen_cells, ' ');
    const TitleRect rect = title_rect(static_cast<RoleIndex>(role));
    const CellImage& title = title_images[role];
    for (int row = rect.top; row <= rect.bottom; ++row)
        for (int column = rect.left; column <= rect.right; ++column)
            page[static_cast<std::size_t>((row - 1) * 80 + column - 1)] =
                static_cast<char>(title.at(column - rect.left, row - rect.top).character);
    for (int k = 0; k < form_width * form_height; ++k)
        page[static_cast<std::size_t>((form_top_row - 1) * 80 + k)] =
            static_cast<char>(form_images[role].cells[k].character);
    const auto fields = testing::form_fields(role);
    for (std::size_t i = 0; i < texts.size() && i < fields.size(); ++i)
        for (std::size_t k = 0; k < texts[i].size(); ++k)
            page[static_cast<std::size_t>((fields[i].row - 1) * 80 + fields[i].column - 1) + k] = texts[i][k];
    for (int k = 0; k < 80; ++k)
        page[static_cast<std::size_t>(24 * 80 + k)] = static_cast<char>(main_frame.cells[k].character);
    return page;
}

std::string app_name(const std::string& prefix, int role) { return prefix + "-" + role_table[role].name + ".app"; }

class ApplicationFileTest : public ::testing::Test {
protected:
    testing::ScratchDirectory directory;
    HeadlessHost host;
};

class SavedFormTest : public ::testing::TestWithParam<int> {
protected:
    testing::ScratchDirectory directory;
    HeadlessHost host;
};

TEST_P(SavedFormTest, FileHoldsThePageAsSaved) {
    const int role = GetParam();
    const auto fields = testing::form_fields(role);
    FormTexts texts;
    for (std::size_t i = 0; i < fields.size(); ++i)
        texts.push_back(testing::field_text(static_cast<int>(i), fields[i].length));
    const auto result = run_sessions(host, role, {form_session(role, texts, text_keys("y"))});
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
    const std::string name = app_name(texts[0].substr(0, 2), role);
    ASSERT_EQ(directory.entries(), std::vector<std::string>{name});
    const std::string file = testing::read_whole_file(name);
    ASSERT_EQ(file.size(), 2000U);
    const std::string want = expected_page(role, texts);
    for (int row = 1; row <= screen_rows; ++row)
        EXPECT_EQ(file.substr(static_cast<std::size_t>((row - 1) * 80), 80),
                  want.substr(static_cast<std::size_t>((row - 1) * 80), 80))
            << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(EveryRole, SavedFormTest, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& role) {
                             return std::string(role_table[role.param].name);
                         });

TEST_F(ApplicationFileTest, NoAndEscapeWriteNothing) {
    Keys escape_in_field{13};
    escape_in_field += text_keys("Ab\r\rx\x1b");
    const auto result = run_sessions(host, 0, {form_session(0, {"Ab"}, text_keys("\x1b\rn")), escape_in_field});
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(directory.entries().empty());
}

TEST_F(ApplicationFileTest, SecondSaveWithTheSamePrefixReplacesTheFirst) {
    const FormTexts first{"Ab", "first"};
    const FormTexts second{"Abc", "second", "more"};
    const auto result =
        run_sessions(host, 1, {form_session(1, first, text_keys("y")), form_session(1, second, text_keys("Y"))});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(directory.entries(), std::vector<std::string>{"Ab-Lit.app"});
    EXPECT_EQ(testing::read_whole_file("Ab-Lit.app"), expected_page(1, second));
}

TEST_F(ApplicationFileTest, NameIsThePrefixTheRoleAndApp) {
    const struct {
        char prefix[3];
        RoleIndex role;
        const char* name;
    } cases[] = {
        {"Ab", 0, "Ab-Artist.app"},    {"..", 0, "_.-Artist.app"},
        {".x", 5, "_x-Distro.app"},    {"x.", 2, "x.-Coder.app"},
        {"aB", 1, "aB-Lit.app"},       {"/x", 0, "_x-Artist.app"},
        {"x\\", 3, "x_-Musician.app"}, {":x", 0, "_x-Artist.app"},
        {"\tx", 4, "_x-Courier.app"},  {"\x82x", 6, "\xC3\xA9x-Request.app"},
        // A leading "-" would be an option to the commands run over the files; a later one is not.
        // Handles "-r", "--x" and "-" (the field's dot after it).
        {"-r", 0, "_r-Artist.app"},    {"--", 1, "_--Lit.app"},
        {"-.", 2, "_.-Coder.app"},     {"x-", 3, "x--Musician.app"},
    };
    console_init(host);
    for (const auto& c : cases) {
        form_state.file_prefix[0] = c.prefix[0];
        form_state.file_prefix[1] = c.prefix[1];
        form_state.file_prefix[2] = '\0';
        EXPECT_TRUE(write_application_file(c.role)) << c.name;
        EXPECT_EQ(directory.entries(), std::vector<std::string>{c.name});
        EXPECT_EQ(std::filesystem::file_size(c.name), 2000U) << c.name;
        std::filesystem::remove(c.name);
    }
}

// A save as root into another user's directory replaces their file with one that is still
// theirs: the owner, the group and the permissions of the earlier file, read-only ones included
// (root may write those, as it may open them for writing). A user who may write another user's
// file but cannot give a file away fails the save, and the earlier file stays as it was.
class OwnerKeptTest : public ApplicationFileTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: run the unit tests as root to check ownership";
        console_init(host);
        form_state.file_prefix[0] = 'A';
        form_state.file_prefix[1] = 'b';
        form_state.file_prefix[2] = '\0';
    }
    static constexpr uid_t other_user = 4242;
    static constexpr gid_t other_group = 4343;
};

TEST_F(OwnerKeptTest, RootKeepsTheOwnerGroupAndMode) {
    for (const mode_t mode : {mode_t{0640}, mode_t{0444}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        testing::write_whole_file("Ab-Artist.app", "an earlier application");
        ASSERT_EQ(::chown("Ab-Artist.app", other_user, other_group), 0);
        ASSERT_EQ(::chmod("Ab-Artist.app", mode), 0);
        EXPECT_TRUE(write_application_file(0));
        struct stat saved {};
        ASSERT_EQ(::stat("Ab-Artist.app", &saved), 0);
        EXPECT_EQ(saved.st_uid, other_user);
        EXPECT_EQ(saved.st_gid, other_group);
        EXPECT_EQ(saved.st_mode & 07777, mode);
        EXPECT_EQ(saved.st_size, 2000);
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"Ab-Artist.app"});
    }
}

TEST_F(OwnerKeptTest, AFileThatCannotBeGivenAwayIsNotReplaced) {
    // The earlier file is another user's, writable by all, in a directory all may write; the
    // save runs as a third user, in a child process that has given up root.
    ASSERT_EQ(::chmod(directory.path().c_str(), 0777), 0);
    testing::write_whole_file("Ab-Artist.app", "an earlier application");
    ASSERT_EQ(::chown("Ab-Artist.app", other_user, other_group), 0);
    ASSERT_EQ(::chmod("Ab-Artist.app", 0666), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(other_group + 1) != 0 || ::setuid(other_user + 1) != 0) ::_exit(3);
        ::_exit(write_application_file(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: saved; 3: could not give up root";
    struct stat kept {};
    ASSERT_EQ(::stat("Ab-Artist.app", &kept), 0);
    EXPECT_EQ(kept.st_uid, other_user);
    EXPECT_EQ(testing::read_whole_file("Ab-Artist.app"), "an earlier application");
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"Ab-Artist.app"});
}

// Every failure ends the program on the message, leaves no unfinished file behind, and leaves
// what had the name before as it was.
class FailedSaveTest : public ApplicationFileTest {
protected:
    void run_and_expect_error(HeadlessHost& run_host) {
        const auto result = run_sessions(run_host, 0, {form_session(0, {"Ab"}, text_keys("y"))});
        EXPECT_TRUE(result.returned);
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(result.status, 1);
        const std::string message = "Error creating application!";
        for (int row = 1; row <= screen_rows; ++row)
            for (int column = 1; column <= screen_columns; ++column) {
                const bool in_message = row == 1 && column <= static_cast<int>(message.size());
                const char want = in_message ? message[static_cast<std::size_t>(column - 1)] : ' ';
                ASSERT_EQ(screen_cell(column, row).character, want) << column << "," << row;
            }
    }
};

TEST_F(FailedSaveTest, CurrentDirectoryRemoved) {
    ASSERT_EQ(rmdir(directory.path().c_str()), 0);
    run_and_expect_error(host);
}

TEST_F(FailedSaveTest, DirectoryWhereTheFileShouldBe) {
    ASSERT_EQ(mkdir("Ab-Artist.app", 0777), 0);
    run_and_expect_error(host);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"Ab-Artist.app"});
    EXPECT_TRUE(std::filesystem::is_directory("Ab-Artist.app"));
    EXPECT_TRUE(std::filesystem::is_empty("Ab-Artist.app"));
}

TEST_F(FailedSaveTest, ShortWriteOrFailingClose) {
    for (const bool short_write : {true, false}) {
        SCOPED_TRACE(short_write ? "short write" : "failing close");
        testing::write_whole_file("Ab-Artist.app", "an earlier application");
        HeadlessHost faulty;
        if (short_write) {
            faulty.fail_write_after_bytes = 1000;
        } else {
            faulty.fail_close = true;
        }
        run_and_expect_error(faulty);
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"Ab-Artist.app"});
        EXPECT_EQ(testing::read_whole_file("Ab-Artist.app"), "an earlier application");
    }
}

}  // namespace
}  // namespace telvo
