// telvo-apps over application files that the program itself saved (whole headless runs): the
// roles they are recognised as, the refusals of files that are not applications, the values of
// the fields, the SAUCE records of the exports byte by byte at the format's published offsets,
// and the sessions.log lines of a spool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "apps/catalogue.hpp"
#include "apps/commands.hpp"
#include "apps/pictures.hpp"
#include "apps/reader/application.hpp"
#include "console/keys.hpp"
#include "support/form_fixtures.hpp"
#include "support/man_page.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using Keys = std::vector<std::uint8_t>;
using testing::operator+=;
using testing::text_keys;
using Bytes = std::vector<std::uint8_t>;

// The index is the role number used all through these tests: it picks the form's fields, the slot
// in Saved and the value apps::recognise has to return. The name is also part of the saved file's
// name, so the order must stay that of the program's own forms.
const char* const role_names[7] = {"Artist", "Lit", "Coder", "Musician", "Courier", "Distro", "Request"};

// What each field is typed with: the handle; then, by the field's place, inner and leading
// blanks, nothing, a text typed and erased again, exactly full, and past full.
std::string typed_text(int role, std::size_t index, int length) {
    // Role 0 types "Qa handle" and role 5 "Qf handle". The second letter differs for each role, so
    // the seven saved files, named after the first two characters, stay apart; later tests look
    // for these very handles in the output.
    if (index == 0) return std::string("Q") + static_cast<char>('a' + role) + " handle";
    std::string word;
    // Role 1's field at index 3 starts at (5 + 3) % 26 = 8, so it reads "ijk...". The shifted
    // start makes a value read from the wrong form or field show as a mismatch, and the three
    // extra letters give the default case something past full.
    for (int k = 0; k < length + 3; ++k) word += static_cast<char>('a' + (role * 5 + static_cast<int>(index) + k) % 26);
    // Index 0 has returned above, so index 5 and index 4 both fall to the default. Index 7 gives
    // 2, the empty text; the constructor of Saved and the tests rely on that, since they treat
    // field 7 as erased.
    switch (index % 5) {
    case 1:
        // For a length of 10 this is a blank, one letter, two blanks and six letters, exactly
        // full. At length 4 it ends in its two blanks, which kept_value then drops.
        return length >= 4 ? " " + word.substr(0, 1) + "  " + word.substr(1, static_cast<std::size_t>(length - 4))
                           : word.substr(0, 1);
    case 2: return "";
    case 3: return word.substr(0, static_cast<std::size_t>(length));
    default: return word;  // past full
    }
}

// The editor's rule: past full, each further character replaces the last cell.
std::string kept_value(const std::string& typed, int length) {
    // With length 5, "abcdefgh" becomes "abcd" plus the last character, "abcdh": the characters
    // between are each overwritten in the last cell. The length must be at least 1, or length - 1
    // would wrap to a huge count.
    std::string cells = typed.size() <= static_cast<std::size_t>(length)
                            ? typed
                            : typed.substr(0, static_cast<std::size_t>(length - 1)) + typed.back();
    while (!cells.empty() && cells.back() == ' ') cells.pop_back();
    // Blanks go from the end only and after the cut, so leading and inner ones stay part of the
    // value, and a field of nothing but blanks gives an empty string.
    return cells;
}

// Every role's form filled in and saved by the program on the headless host, once for all tests.
class Saved {
public:
    // The first test to call this runs the program; the others share the result whatever order
    // they run in. It is handed out const, so a test that wants a damaged page copies the bytes
    // first.
    static const Saved& get() {
        static const Saved saved;
        return saved;
    }
    // One byte for each cell of the 80 by 25 page, row after row, with no colours: the byte of row
    // r and column c, both counted from 1, is at (r - 1) * 80 + c - 1.
    Bytes file[7];
    // The text as it was sent, before the editor cuts it; kept_value turns it into what the field
    // should hold. For field 7 it is empty, although keys were typed there.
    std::vector<std::string> typed[7];

private:
    // Builds one long key script for all seven forms, runs the program once and reads the files
    // into memory before the scratch directory goes out of scope, so the tests need none of them
    // on disk afterwards.
    Saved() {
        testing::ScratchDirectory directory;
        HeadlessHost host;
        host.key_at(6'000'000, ' ');
        Keys keys{keys::extended, keys::scan_right};
        for (int role = 0; role < 7; ++role) {
            // One round per role: Enter, the fields each closed by Enter, "y", then Right to move
            // on. A form with more or fewer fields than form_fields reports would shift every key
            // after it into the wrong place.
            keys += Keys{13};
            const auto fields = testing::form_fields(role);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                typed[role].push_back(typed_text(role, i, fields[i].length));
                keys += text_keys(typed[role].back());
                // Field 7 of each form: typed, then erased with Backspace, so placeholders again.
                if (i == 7) keys += text_keys("xyz\b\b\b");
                keys += Keys{13};
            }
            keys += text_keys("y");
            keys += Keys{keys::extended, keys::scan_right};
        }
        // Right is sent after the seventh role as well, so this Enter and "x" act one step past
        // the last form and bring the run to its end with status 0.
        keys += text_keys("\rx");
        testing::script(host, keys, 15'000'000);
        const auto result = testing::run_program(host);
        // Only EXPECT can be used here, as gtest's ASSERT macros return from the function and do
        // not compile in a constructor. A failed run therefore goes on, and tests that index into
        // a page can meet a shorter one.
        EXPECT_EQ(result.status, 0);
        for (int role = 0; role < 7; ++role) {
            // For role 0 this is "Qa-Artist.app": the first two characters of the handle, a dash
            // and the role's name.
            const std::string name = typed[role][0].substr(0, 2) + "-" + role_names[role] + ".app";
            std::ifstream in(name, std::ios::binary);
            // Stream buffer iterators copy the bytes as they are, blanks and line ends included. A
            // file that is not there leaves the vector empty, which the size check below reports
            // under its name.
            file[role].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            EXPECT_EQ(file[role].size(), 2000u) << name;
        }
    }
};

TEST(Recognise, EachSavedApplicationAsItsRoleAndTheValuesAsTyped) {
    const Saved& saved = Saved::get();
    for (int role = 0; role < 7; ++role) {
        SCOPED_TRACE(role_names[role]);
        ASSERT_EQ(saved.file[role].size(), 2000u);
        EXPECT_EQ(apps::recognise(saved.file[role].data(), 2000), role);
        EXPECT_STREQ(apps::role_name(role), role_names[role]);
        // The name the program saved it under, by the naming rule the reader gives other programs.
        EXPECT_EQ(apps::application_file_name(role, saved.file[role].data()),
                  saved.typed[role][0].substr(0, 2) + "-" + role_names[role] + ".app");
        const auto fields = testing::form_fields(role);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string want = i == 7 ? "" : kept_value(saved.typed[role][i], fields[i].length);
            EXPECT_EQ(apps::field_value(role, static_cast<int>(i), saved.file[role].data()), want) << "field " << i + 1;
        }
    }
}

TEST(Recognise, WhatTheApplicantTypesNeverMattersButEveryOtherCellDoes) {
    const Bytes& artist = Saved::get().file[0];
    // Any byte at all in a field cell: still the Artist's page.
    Bytes typed = artist;
    const auto fields = testing::form_fields(0);
    const std::uint8_t odd[] = {0x00, 0x1B, 0xFF, '.', ']', 0x1A, '\n'};
    // Row and column count from 1, so the subtraction turns them into an offset from 0. Only the
    // first cell of each field is changed, and with seven odd bytes in turn, fields 0 and 7 both
    // get 0x00.
    for (std::size_t i = 0; i < fields.size(); ++i)
        typed[static_cast<std::size_t>((fields[i].row - 1) * 80 + fields[i].column - 1)] = odd[i % 7];
    EXPECT_EQ(apps::recognise(typed.data(), typed.size()), 0);
    // One cell anywhere else, in each band of the page: no form.
    for (const std::size_t at : {std::size_t{0}, std::size_t{5 * 80 + 30}, std::size_t{12 * 80 + 40},
                                 std::size_t{13 * 80 + 0}, std::size_t{13 * 80 + 11}, std::size_t{24 * 80 + 79}}) {
        // A fresh copy for each offset, so that one changed cell alone has to be enough for the
        // refusal.
        Bytes changed = artist;
        // Writing "x" over an "x" would change nothing and the page would still be recognised,
        // hence the "y" for that case.
        changed[at] = changed[at] == 'x' ? 'y' : 'x';
        EXPECT_EQ(apps::recognise(changed.data(), changed.size()), -1) << "offset " << at;
    }
}

TEST(Recognise, RefusesWhatIsNoApplicationInOneLine) {
    const Saved& saved = Saved::get();
    // The standard fixes the sequence of mt19937 for a given seed, so the noise is the same bytes
    // in each run and on each library.
    std::mt19937 random(22);
    Bytes noise(2000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Bytes long_one = saved.file[2];
    long_one.push_back('\n');
    Bytes relabelled = saved.file[1];  // Lit, "Real Name" made "Real Nane"
    // The label starts in the first column of row 15, so offset 7 in that row is the "m" of
    // "Name". The size stays 2,000, which leaves the comparison with the forms as the only ground
    // for refusal.
    relabelled[14 * 80 + 7] = 'n';
    struct Case {
        const char* what;
        Bytes bytes;
        const char* refusal;
    };
    // The first three differ in length alone, and two of them are otherwise genuine pages: the
    // size is what the refusal has to name, not the form. The count is written with a comma
    // between thousands.
    const Case cases[] = {
        {"empty", {}, "not 2,000 bytes but 0"},
        {"1,999 bytes", Bytes(saved.file[0].begin(), saved.file[0].end() - 1), "not 2,000 bytes but 1,999"},
        {"2,001 bytes", long_one, "not 2,000 bytes but 2,001"},
        {"random bytes", noise, "matches no form"},
        {"a label changed", relabelled, "matches no form"},
    };
    for (const Case& c : cases) {
        // For the empty case data() may be a null pointer, with a length of 0; neither call may
        // read through it.
        EXPECT_EQ(apps::recognise(c.bytes.data(), c.bytes.size()), -1) << c.what;
        EXPECT_EQ(apps::refusal(c.bytes.data(), c.bytes.size()), c.refusal) << c.what;
    }
}

// The page shown: what was typed in white (0x0F), what is left of the field as magenta dots
// (0x0D), everything else as the program drew it.
TEST(Page, TypedCellsInTheTypedColourAndTheRestAsPlaceholders) {
    const Saved& saved = Saved::get();
    Cell page[screen_cells];
    for (int role = 0; role < 7; ++role) {
        apps::compose_page(role, saved.file[role].data(), page);
        const auto fields = testing::form_fields(role);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string typed = i == 7 ? "" : saved.typed[role][i];
            // Counts what was typed, not the trimmed value, because a blank typed by the applicant
            // is a typed cell and takes the white. Text three past full is held to the field's
            // length, so no dot is expected there.
            const std::size_t filled = std::min(typed.size(), static_cast<std::size_t>(fields[i].length));
            for (int k = 0; k < fields[i].length; ++k) {
                const Cell cell = page[(fields[i].row - 1) * 80 + fields[i].column - 1 + k];
                if (static_cast<std::size_t>(k) < filled)
                    EXPECT_EQ(cell.attribute, 0x0F) << role_names[role] << " field " << i + 1 << " cell " << k;
                else
                    EXPECT_EQ(cell, (Cell{'.', 0x0D})) << role_names[role] << " field " << i + 1 << " cell " << k;
            }
        }
        // Composing adds colours only: each character on the page is the byte from the file, dots
        // and frame included.
        for (int k = 0; k < screen_cells; ++k)
            EXPECT_EQ(page[k].character, saved.file[role][static_cast<std::size_t>(k)]);
    }
}

// --- SAUCE, at the offsets of the published record layout ------------------------------------

std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
// Low half first, as the bytes are little-endian: A0 0F 00 00 reads as 0x0FA0, which is 4000. The
// high half is widened before the shift so that it cannot overflow an int.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
std::string text(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Checks the parts both exports share; sauce is the offset where the 128-byte record begins. The
// title may have at most 35 characters and the author 20, as a longer one would make the unsigned
// padding count wrap.
void expect_credits(const Bytes& file, std::size_t sauce, const std::string& title, const std::string& author) {
    EXPECT_EQ(text(file, sauce, 7), "SAUCE00");
    EXPECT_EQ(text(file, sauce + 7, 35), title + std::string(35 - title.size(), ' '));
    EXPECT_EQ(text(file, sauce + 42, 20), author + std::string(20 - author.size(), ' '));
    EXPECT_EQ(text(file, sauce + 62, 20), "TeLVO" + std::string(15, ' '));
    EXPECT_EQ(text(file, sauce + 82, 8), "20261222");
    EXPECT_EQ(u16(file, sauce + 100), 0);  // TInfo3
    EXPECT_EQ(u16(file, sauce + 102), 0);  // TInfo4
    EXPECT_EQ(file[sauce + 104], 0);  // no comment block
    EXPECT_EQ(file[sauce + 105], 0x0C);  // TFlags: letter spacing 10 (9 pixels), aspect ratio 01 (legacy)
    // Seven letters and fifteen zero bytes fill the last 22 bytes, up to 106 + 22 = 128. This
    // field is padded with zeros, where the title, author and group take blanks.
    EXPECT_EQ(text(file, sauce + 106, 22), std::string("IBM VGA") + std::string(15, '\0'));
}

TEST(Sauce, BinaryTextIsTheCellsThenTheRecord) {
    const Saved& saved = Saved::get();
    Cell page[screen_cells];
    apps::compose_page(3, saved.file[3].data(), page);
    const Bytes bin = apps::bin_file(page, apps::ArtCredits{"Qd handle", 3, "20261222"});
    // Two bytes for each of the 2,000 cells, the 0x1A and the record: 4,129 bytes, the size the
    // forced export is checked against further down.
    ASSERT_EQ(bin.size(), 4000u + 1 + 128);
    for (std::size_t k = 0; k < 2000; ++k) {
        EXPECT_EQ(bin[2 * k], saved.file[3][k]) << k;
        EXPECT_EQ(bin[2 * k + 1], page[k].attribute) << k;
    }
    EXPECT_EQ(bin[4000], 0x1A);
    const std::size_t sauce = 4001;
    // The title is handle, role and the word "application", here 30 characters, so five blanks
    // follow it in the record.
    expect_credits(bin, sauce, "Qd handle Musician application", "Qd handle");
    EXPECT_EQ(u32(bin, sauce + 90), 4000u);  // FileSize
    EXPECT_EQ(bin[sauce + 94], 5);  // DataType: BinaryText
    EXPECT_EQ(bin[sauce + 95], 40);  // FileType: the width / 2
    EXPECT_EQ(u16(bin, sauce + 96), 0);
    EXPECT_EQ(u16(bin, sauce + 98), 0);
}

TEST(Sauce, AnsiArtEndsWithTheRecordAndTheTitleIsCutTo35) {
    const Saved& saved = Saved::get();
    Cell page[screen_cells];
    apps::compose_page(6, saved.file[6].data(), page);
    const Bytes ans = apps::ans_file(page, apps::ArtCredits{"Twenty Characters Xy", 6, "20261222"});
    // Must stop the test when it fails: with a shorter file the subtraction below would wrap and
    // the reads would leave the buffer.
    ASSERT_GT(ans.size(), 129u);
    const std::size_t sauce = ans.size() - 128;
    EXPECT_EQ(ans[sauce - 1], 0x1A);
    // The count covers everything before the record and finds just the separator, so the art
    // itself holds no 0x1A and a reader that stops at the first one has seen it whole.
    EXPECT_EQ(std::count(ans.begin(), ans.end() - 128, 0x1A), 1);
    // The full title would be 20 + 1 + 7 + 1 + 11 = 40 characters; the cut to 35 leaves "applic".
    // The author fills its 20 cells exactly, with no blank after it.
    expect_credits(ans, sauce, "Twenty Characters Xy Request applic", "Twenty Characters Xy");
    EXPECT_EQ(u32(ans, sauce + 90), sauce - 1);  // FileSize: the art before 0x1A
    EXPECT_EQ(ans[sauce + 94], 1);  // DataType: character
    EXPECT_EQ(ans[sauce + 95], 1);  // FileType: ANSi
    EXPECT_EQ(u16(ans, sauce + 96), 80);  // TInfo1: width
    EXPECT_EQ(u16(ans, sauce + 98), 25);  // TInfo2: lines
}

// --- the program over a tree of bad input ------------------------------------------------------

struct ProgramRun {
    // The exit status, or -1 where the shell that ran the command did not end by exiting.
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a caller that cares has to check the
// content.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs telvo-apps with `arguments` (already quoted for the shell), as the user nobody where the
// test runs as root, so that a directory without read permission is one.
ProgramRun run_apps(const std::string& arguments, const std::string& scratch) {
    const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // The redirections belong to the shell, which opens both files as the test's own user before
    // setpriv changes it. The paths go in unquoted, so they must hold no blanks; a further run in
    // the same scratch directory overwrites both files.
    const std::string command = as + TELVO_APPS_PROGRAM " " + arguments + " >" + scratch + "/out 2>" + scratch + "/err";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(scratch + "/out"), slurp(scratch + "/err")};
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(BadInput, EachBadFileGetsItsOneLineTheRestAreReadAndTheStatusIsOne) {
    if (geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "running as root without setpriv (Debian util-linux): a directory cannot be made unreadable";
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-bad-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string tree = root + "/tree";
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/locked").c_str(), 0000), 0);
    std::mt19937 random(7);
    Bytes noise(2000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Bytes other = saved.file[4];  // Courier, "Age/Sex" made "Age/Sax"
    other[15 * 80 + 5] = 'a';
    write_file(tree + "/a-good.app", saved.file[0]);
    write_file(tree + "/empty.app", {});
    write_file(tree + "/short.app", Bytes(saved.file[1].begin(), saved.file[1].end() - 1));
    Bytes long_one = saved.file[1];
    long_one.push_back(0);
    write_file(tree + "/long.app", long_one);
    write_file(tree + "/noise.app", noise);
    write_file(tree + "/relabelled.app", other);
    // A walk reads *.app alone: an application under another name, an index, notes are passed
    // over; named on the line, the same file is read.
    write_file(tree + "/sub/renamed.txt", saved.file[5]);
    write_file(tree + "/sub/index.csv", Bytes(4239, 'x'));
    write_file(tree + "/notes", {'n'});
    write_file(tree + "/sub/.Qa-Artist.app.tmp", saved.file[0]);  // a save in progress: passed over
    ASSERT_EQ(symlink("a-good.app", (tree + "/sub/linked-elsewhere").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.app", (tree + "/dangling.app").c_str()), 0);
    ASSERT_EQ(symlink("a-good.app", (tree + "/linked.app").c_str()), 0);

    const ProgramRun run = run_apps("list --csv " + tree + " " + tree + "/sub/renamed.txt", root);
    ASSERT_EQ(chmod((tree + "/locked").c_str(), 0755), 0);
    std::filesystem::remove_all(root);

    EXPECT_EQ(run.status, 1) << run.err;
    const std::string p = "telvo-apps: " + tree + "/";
    const std::string want_err =
        p + "dangling.app: a symbolic link, not followed\n" + p + "empty.app: not 2,000 bytes but 0\n" + p +
        "linked.app: a symbolic link, not followed\n" + p + "locked: cannot be read: Permission denied\n" + p +
        "long.app: not 2,000 bytes but 2,001\n" + p + "noise.app: matches no form\n" + p +
        "relabelled.app: matches no form\n" + p + "short.app: not 2,000 bytes but 1,999\n";
    EXPECT_EQ(run.err, want_err);
    // The two applications, by content: the header and one row each.
    EXPECT_NE(run.out.find(tree + "/a-good.app,Artist,Qa handle,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(tree + "/sub/renamed.txt,Distro,Qf handle,"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}

TEST(BadInput, UsageErrorsAreStatusTwo) {
    char pattern[] = "/tmp/telvo-apps-usage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    ASSERT_EQ(chmod(scratch.c_str(), 0777), 0);
    // The lines cover a missing or unknown command, unknown options, an export with no format or
    // an unknown one, options that exclude each other, and missing arguments. The test creates no
    // x.app, so status 2 also shows that usage is judged before any file is.
    for (const char* line : {"", "frobnicate", "list --frob", "export x.app", "export --to gif x.app", "collect x",
                             "fields --long x.app", "show --window --plain x.app", "show", "list --csv --json=1"}) {
        const ProgramRun run = run_apps(line, scratch);
        EXPECT_EQ(run.status, 2) << line;
        EXPECT_NE(run.err.find("Usage: telvo-apps"), std::string::npos) << line;
        EXPECT_TRUE(run.out.empty()) << line;
    }
    std::filesystem::remove_all(scratch);
}
TEST(Export, OneNameTwiceIsNumberedAndNothingIsReplacedWithoutForce) {
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-export-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    // The same file name in two directories leads to the same export name, which is the clash the
    // first run has to solve.
    for (const char* dir : {"/a", "/b"}) {
        ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0);
        write_file(root + dir + "/Qa-Artist.app", saved.file[0]);
    }
    const std::string out = root + "/exports";
    const ProgramRun first = run_apps("export --to bin --out " + out + " " + root + "/a " + root + "/b", root);
    ASSERT_EQ(first.status, 0) << first.err;
    // The files are taken in the order of the arguments: the first keeps the plain name and the
    // second gets "-2".
    EXPECT_EQ(first.out, out + "/Qa-Artist.bin\n" + out + "/Qa-Artist-2.bin\n");
    // A single byte stands in for the earlier export, so any write to the file by the next run
    // would show.
    write_file(out + "/Qa-Artist.bin", {'x'});
    // A name taken by an earlier run is refused, not numbered: numbering is for names that meet
    // within one run.
    const ProgramRun again = run_apps("export --to bin --out " + out + " " + root + "/a", root);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "telvo-apps: " + out + "/Qa-Artist.bin: exists (give --force to replace it)\n");
    EXPECT_EQ(slurp(out + "/Qa-Artist.bin"), "x");
    const ProgramRun forced = run_apps("export --force --to bin --out " + out + " " + root + "/a", root);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(slurp(out + "/Qa-Artist.bin").size(), 4129u);
    // Nothing else is left in the directory: no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Qa-Artist-2.bin", "Qa-Artist.bin"}));
    std::filesystem::remove_all(root);
}

// Runs `words` (no shell: they may hold anything) in `directory`, standard output into `out`
// (standard error into out + ".err"); its status.
int run_words(const std::vector<std::string>& words, const std::string& out, const std::string& directory = ".") {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = out + ".err";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// --- the command line ---------------------------------------------------------------------------

// The man page's OPTIONS and the table the line is read by: the same options, each with a value
// in both or in neither.
TEST(CommandLine, TheManPageListsTheOptionsOfTheTableAndNoOthers) {
    const auto page = testing::man_page_options(TELVO_SOURCE_DIR "/packaging/telvo-apps.1");
    EXPECT_EQ(page, testing::table_options(apps::option_table()));
}

TEST(CommandLine, GnuFormsOptionsAnywhereAndDashDash) {
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-line-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    write_file(root + "/-odd.app", saved.file[2]);
    const std::string odd = root + "/-odd.app";
    const ProgramRun help = run_apps("-h", root);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: telvo-apps", 0), 0u) << help.out;
    // An option after the files, cut short: the same as --json before them.
    const ProgramRun json = run_apps("fields " + odd + " --js", root);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("[\n  {\"file\": \"" + odd + "\", \"role\": \"Coder\"", 0), 0u) << json.out;
    // After "--" a word that begins with "-" is a file, and "--csv" is one too.
    EXPECT_EQ(run_words({TELVO_APPS_PROGRAM, "list", "--csv", "--", "-odd.app", "--csv"}, root + "/out", root), 1);
    // (its name begins with "-": the spreadsheet's guard is in front of it)
    EXPECT_NE(slurp(root + "/out").find("\r\n'-odd.app,Coder,Qc handle,"), std::string::npos) << slurp(root + "/out");
    EXPECT_EQ(slurp(root + "/out.err"), "telvo-apps: --csv: No such file or directory\n");
    for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
             {"list --frob", "telvo-apps: unrecognised option '--frob'\n"},
             {"list --csv=1", "telvo-apps: option '--csv' takes no value\n"},
             {"export --to", "telvo-apps: option '--to' needs a value\n"},
             {"export --to= x.app", "telvo-apps: option '--to' needs a value\n"}}) {
        const ProgramRun run = run_apps(line, root);
        EXPECT_EQ(run.status, 2) << line;
        EXPECT_EQ(run.err.rfind(message, 0), 0u) << line << ": " << run.err;
    }
    std::filesystem::remove_all(root);
}

// --- CSV read back by another reader ------------------------------------------------------------

// The field's cells: `text`, then placeholders to its end, as the form leaves a field typed short.
void type_into(Bytes& bytes, int role, int index, const std::string& text) {
    const auto field = testing::form_fields(role)[static_cast<std::size_t>(index)];
    const std::size_t at = static_cast<std::size_t>((field.row - 1) * 80 + field.column - 1);
    ASSERT_LE(text.size(), static_cast<std::size_t>(field.length)) << text;
    for (int k = 0; k < field.length; ++k)
        bytes[at + static_cast<std::size_t>(k)] = static_cast<std::size_t>(k) < text.size()
                                                      ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)])
                                                      : '.';
}

// Python's csv module reads the rows back: every row as wide as the header, and the file, handle,
// real name, connection time and client of each application as they are.
constexpr const char python_reader[] = R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
header = rows[0]
keys = ('file', 'handle', 'real name', 'connected', 'client')
got = sorted(tuple(row[header.index(k)] for k in keys) for row in rows[1:])
want = sorted(tuple(sys.argv[i:i + 5]) for i in range(2, len(sys.argv), 5))
ragged = [row for row in rows if len(row) != len(header)]
if got != want or ragged:
    print('read back:', got, 'expected:', want, 'ragged:', ragged)
    sys.exit(1)
)";

TEST(Csv, CollectsIndexAndListReadBackByPythonsCsvModule) {
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed (Debian python3): the CSV is not read back";
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string spool = root + "/spool";
    ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
    // A connection of the log, and directories whose names hold a quote, a comma and a newline.
    const std::string logged = "20261222T120000Z-Ab12Cd34";
    const std::string odd[] = {"say \"hi\"", "a,b", "two\nlines", " blank "};
    std::ofstream(spool + "/sessions.log")
        << "2026-12-22T12:00:00Z client=192.0.2.7 dir=" << logged << " saved=1 status=0\n";
    struct Expected {
        std::string file, handle, real_name, connected, client;
    };
    std::vector<Expected> expected;
    const int real = apps::real_name_field(0);
    ASSERT_GE(real, 0);
    const struct {
        std::string dir, handle, real_name;
    } apps_made[] = {{logged, "Q\"x", "\"Quoted\", commas"},
                     {odd[0], "\"\"", "a \"\"double\"\" quote"},
                     {odd[1], "a,b", ",,,"},
                     {odd[2], "Qq", "x\"y"},
                     {odd[3], " lead", "trail \""}};
    for (const auto& made : apps_made) {
        Bytes bytes = saved.file[0];
        type_into(bytes, 0, 0, made.handle);
        type_into(bytes, 0, real, made.real_name);
        ASSERT_EQ(apps::recognise(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(mkdir((spool + "/" + made.dir).c_str(), 0700), 0);
        const std::string file = spool + "/" + made.dir + "/" + apps::application_file_name(0, bytes.data());
        write_file(file, bytes);
        const bool in_log = made.dir == logged;
        expected.push_back(
            {file, made.handle, made.real_name, in_log ? "2026-12-22T12:00:00Z" : "", in_log ? "192.0.2.7" : ""});
    }
    const std::string into = root + "/collected";
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "collect", spool, "--into", into}, root + "/collect.out"), 0);
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "list", "--csv", spool}, root + "/list.csv"), 0);
    for (const std::string& csv : {into + "/index.csv", root + "/list.csv"}) {
        std::vector<std::string> words = {"python3", "-c", python_reader, csv};
        for (const Expected& e : expected)
            words.insert(words.end(), {e.file, e.handle, e.real_name, e.connected, e.client});
        EXPECT_EQ(run_words(words, root + "/python.out"), 0) << csv << ": " << slurp(root + "/python.out");
    }
    std::filesystem::remove_all(root);
}

// --- CSV for spreadsheets -------------------------------------------------------------------------

// Runs tests/apps/spreadsheet_check.py on `csvs` ("MODE:PATH") against `expected` (JSON); its
// status, its output in `said`.
int spreadsheet_check(const std::string& root, const std::string& expected, const std::vector<std::string>& csvs,
                      std::string& said) {
    {
        std::ofstream(root + "/expected.json") << expected;
    }
    std::vector<std::string> words = {"python3", "-B", TELVO_SOURCE_DIR "/tests/apps/spreadsheet_check.py",
                                      root + "/expected.json"};
    words.insert(words.end(), csvs.begin(), csvs.end());
    const int status = run_words(words, root + "/check.out");
    said = slurp(root + "/check.out") + slurp(root + "/check.out.err");
    return status;
}

// Values an applicant may type to make a spreadsheet run them (each start of a formula), quotes,
// commas, a letter of code page 437 ("Éx"), and directories whose names begin with a tab or hold
// a line end; one connection in sessions.log, its client a formula too. Every CSV telvo-apps
// writes is opened by LibreOffice Calc (no cell a formula, each the typed text with the guard's
// apostrophe, "Éx" right with --bom) and read by Python's csv module (--raw: exactly as typed);
// collect's index.csv comes back exact through list --csv --raw over the collection.
TEST(Spreadsheet, NoValueRunsAsAFormulaAndRawValuesComeBackExactly) {
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed (Debian python3): the CSVs are not read back";
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-sheet-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string spool = root + "/spool";
    ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
    const std::string logged = "20261222T120000Z-Ab12Cd34";
    std::ofstream(spool + "/sessions.log") << "2026-12-22T12:00:00Z client=-1+2 dir=" << logged << " saved=1\n";
    struct Made {
        std::string dir, handle, real_name;  // typed, in code page 437
        std::string handle_utf8;  // read back
        std::string file;  // its name in the directory
    };
    std::vector<Made> made = {{"d1", "=2+5", "=HYPERLINK(\"a.b\")", "=2+5", {}},
                              {"d2", "@SUM(1)", "+cmd|' /C calc'!A0", "@SUM(1)", {}},
                              {"d3", "-2+3", "'quoted", "-2+3", {}},
                              {"\t=1+1", "a \"quote\"", "x,y", "a \"quote\"", {}},
                              {"two\nlines", "\x90x", "plain", "\xC3\x89x", {}},
                              {logged, "'", "-", "'", {}}};
    const int real = apps::real_name_field(0);
    std::vector<std::string> dirs;
    for (Made& m : made) {
        Bytes bytes = saved.file[0];
        type_into(bytes, 0, 0, m.handle);
        type_into(bytes, 0, real, m.real_name);
        ASSERT_EQ(apps::recognise(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(mkdir((spool + "/" + m.dir).c_str(), 0700), 0);
        m.file = apps::application_file_name(0, bytes.data());
        write_file(spool + "/" + m.dir + "/" + m.file, bytes);
        dirs.push_back(m.dir);
    }
    // The expected rows: the file as the CSV names it (relative to the spool, absolute, or a
    // copy's, not checked), and the values as typed.
    auto expected = [&](const std::string& prefix, bool with_file) {
        std::string json = "[";
        for (const Made& m : made) {
            const bool in_log = m.dir == logged;
            json += std::string(json.size() > 1 ? ", " : "") + "{\"file\": " +
                    (with_file ? apps::json_string(prefix + m.dir + "/" + m.file) : std::string("null")) +
                    ", \"handle\": " + apps::json_string(m.handle_utf8) +
                    ", \"real name\": " + apps::json_string(m.real_name) +
                    ", \"connected\": " + apps::json_string(in_log ? "2026-12-22T12:00:00Z" : "") +
                    ", \"client\": " + apps::json_string(in_log ? "-1+2" : "") + "}";
        }
        return json + "]";
    };
    auto apps_in_spool = [&](std::vector<std::string> words, const std::string& out) {
        words.insert(words.begin(), TELVO_APPS_PROGRAM);
        words.insert(words.end(), dirs.begin(), dirs.end());
        return run_words(words, out, spool);
    };
    const std::string out = root + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_EQ(apps_in_spool({"list", "--csv"}, out + "/list.csv"), 0) << slurp(out + "/list.csv.err");
    ASSERT_EQ(apps_in_spool({"list", "--csv", "--raw"}, out + "/list-raw.csv"), 0);
    ASSERT_EQ(apps_in_spool({"list", "--csv", "--bom"}, out + "/list-bom.csv"), 0);
    ASSERT_EQ(apps_in_spool({"fields", "--csv"}, out + "/fields.csv"), 0) << slurp(out + "/fields.csv.err");
    ASSERT_EQ(apps_in_spool({"fields", "--csv", "--raw"}, out + "/fields-raw.csv"), 0);
    ASSERT_EQ(apps_in_spool({"fields", "--csv", "--long"}, out + "/long.csv"), 0);
    ASSERT_EQ(apps_in_spool({"fields", "--csv", "--bom", "--out", out + "/per/role"}, out + "/per.out"), 0)
        << slurp(out + "/per.out.err");
    std::string said;
    const int spool_status = spreadsheet_check(
        root, expected("", true),
        {"guarded:" + out + "/list.csv", "raw:" + out + "/list-raw.csv", "bom:" + out + "/list-bom.csv",
         "guarded:" + out + "/fields.csv", "raw:" + out + "/fields-raw.csv", "guarded:" + out + "/long.csv",
         "bom:" + out + "/per/role/Artist.csv"},
        said);
    // collect into a folder that is not there yet, then its index, and list over it.
    const std::string into = root + "/new/nested/collection";
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "collect", "--quiet", spool, "--into", into}, out + "/collect.out"), 0)
        << slurp(out + "/collect.out.err");
    EXPECT_EQ(slurp(out + "/collect.out"), "");
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "list", "--csv", "--raw", into}, out + "/over-raw.csv"), 0)
        << slurp(out + "/over-raw.csv.err");
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "list", "--csv", into}, out + "/over.csv"), 0);
    std::string said_index;
    const int index_status = spreadsheet_check(root, expected(spool + "/", true), {"guarded:" + into + "/index.csv"}, said_index);
    std::string said_over;
    const int over_status = spreadsheet_check(
        root, expected("", false), {"raw:" + out + "/over-raw.csv", "guarded:" + out + "/over.csv"}, said_over);
    std::filesystem::remove_all(root);
    for (const auto& [status, text] : {std::pair{spool_status, said}, {index_status, said_index}, {over_status, said_over}}) {
        if (status == 77) GTEST_SKIP() << text;
        EXPECT_EQ(status, 0) << text;
    }
}

// --- asking: filters, sorts, counts -------------------------------------------------------------

// The times the test gives its files, in UTC.
std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return timegm(&parts);
}

void write_saved_at(const std::string& path, const Bytes& bytes, std::time_t saved) {
    write_file(path, bytes);
    const timespec times[2] = {{saved, 0}, {saved, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The file names of a CSV's rows (its first column, the directory left off), in order.
std::vector<std::string> listed_names(const std::string& csv) {
    std::vector<std::string> names;
    std::size_t at = csv.find("\r\n");
    while (at != std::string::npos && at + 2 < csv.size()) {
        const std::size_t end = csv.find("\r\n", at + 2);
        const std::string row = csv.substr(at + 2, end - at - 2);
        const std::string file = row.substr(0, row.find(','));
        names.push_back(file.substr(file.find_last_of('/') + 1));
        at = end;
    }
    return names;
}

// Five files of four roles on four days, their times set by the test; each question gets the
// rows it names, in the order asked for, and summary counts what the table below says.
TEST(Asking, FiltersSortsAndCountsOverKnownFiles) {
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-ask-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string folder = root + "/apps";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        const char* name;
        int role;
        std::time_t saved;
    } files[] = {{"z1.app", 0, utc(2026, 12, 20, 10, 0, 0)},
                 {"y2.app", 2, utc(2026, 12, 21, 23, 59, 59)},
                 {"x3.app", 1, utc(2026, 12, 22, 0, 0, 0)},
                 {"w4.app", 2, utc(2026, 12, 22, 12, 30, 0)},
                 {"v5.app", 6, utc(2026, 12, 23, 8, 0, 0)}};
    for (const auto& f : files) {
        Bytes bytes = saved.file[f.role];
        type_into(bytes, f.role, 0, f.name);  // the handle names the file, for show's pages
        write_saved_at(folder + "/" + f.name, bytes, f.saved);
    }
    using Names = std::vector<std::string>;
    const struct {
        std::vector<std::string> options;
        Names rows;
    } cases[] = {
        {{}, {"z1.app", "y2.app", "x3.app", "w4.app", "v5.app"}},
        {{"--sort", "time"}, {"z1.app", "y2.app", "x3.app", "w4.app", "v5.app"}},
        {{"--sort=name"}, {"v5.app", "w4.app", "x3.app", "y2.app", "z1.app"}},
        {{"--sort", "role"}, {"z1.app", "x3.app", "y2.app", "w4.app", "v5.app"}},
        {{"--role", "coder"}, {"y2.app", "w4.app"}},
        {{"--role", "Coder", "--role=ARTIST", "--sort", "name"}, {"w4.app", "y2.app", "z1.app"}},
        {{"--since", "2026-12-22"}, {"x3.app", "w4.app", "v5.app"}},
        {{"--until", "2026-12-21"}, {"z1.app", "y2.app"}},  // a day: to its last second
        {{"--since", "2026-12-21T23:59:59Z", "--until", "2026-12-22T12:30"}, {"y2.app", "x3.app", "w4.app"}},
        {{"--until", "2026-12-22 12:29"}, {"z1.app", "y2.app", "x3.app"}},
        {{"--since", "2026-12-24"}, {}},
        {{"--role", "Lit", "--since", "2026-12-22T00:00:01"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {TELVO_APPS_PROGRAM, "list", "--csv", folder};
        words.insert(words.end(), c.options.begin(), c.options.end());
        std::string line;
        for (const std::string& w : c.options) line += w + " ";
        EXPECT_EQ(run_words(words, root + "/out"), 0) << line << slurp(root + "/out.err");
        EXPECT_EQ(listed_names(slurp(root + "/out")), c.rows) << line;
        // show takes the same filters and orders: its pages, by the handle each shows.
        words[1] = "show";
        words[2] = "--plain";
        run_words(words, root + "/out");
        const std::string pages = slurp(root + "/out");
        Names shown;  // the pages in order, each by the name its handle holds
        std::size_t next = std::string::npos;
        do {
            next = std::string::npos;
            std::string first;
            for (const auto& f : files)
                if (const std::size_t at = pages.find(f.name, shown.empty() ? 0 : pages.find(shown.back()) + 1);
                    at < next) {
                    next = at;
                    first = f.name;
                }
            if (next != std::string::npos) shown.push_back(first);
        } while (next != std::string::npos);
        EXPECT_EQ(shown, c.rows) << "show " << line;
    }
    // fields and export filter as well.
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "fields", "--json", "--role", "Lit", folder}, root + "/out"), 0);
    const std::string lit = slurp(root + "/out");
    EXPECT_EQ(std::count(lit.begin(), lit.end(), '{'), 2) << lit;
    EXPECT_NE(lit.find("/x3.app"), std::string::npos) << lit;
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "export", "--to", "bin", "--out", root + "/art/of/request", "--role",
                         "Request", folder},
                        root + "/out"),
              0)
        << slurp(root + "/out.err");
    EXPECT_EQ(slurp(root + "/out"), root + "/art/of/request/v5.bin\n");

    // summary: the counts of each role and each day.
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "summary", "--csv", folder}, root + "/out"), 0);
    EXPECT_EQ(slurp(root + "/out"),
              "by,value,applications\r\nrole,Artist,1\r\nrole,Lit,1\r\nrole,Coder,2\r\nrole,Musician,0\r\n"
              "role,Courier,0\r\nrole,Distro,0\r\nrole,Request,1\r\nday,2026-12-20,1\r\nday,2026-12-21,1\r\n"
              "day,2026-12-22,2\r\nday,2026-12-23,1\r\ntotal,,5\r\n");
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "summary", "--json", "--role", "Coder", folder}, root + "/out"), 0);
    EXPECT_EQ(slurp(root + "/out"),
              "{\"total\": 2, \"roles\": {\"Artist\": 0, \"Lit\": 0, \"Coder\": 2, \"Musician\": 0, "
              "\"Courier\": 0, \"Distro\": 0, \"Request\": 0}, \"days\": {\"2026-12-21\": 1, \"2026-12-22\": 1}}\n");
    ASSERT_EQ(run_words({TELVO_APPS_PROGRAM, "summary", "--until", "2026-12-20", folder}, root + "/out"), 0);
    EXPECT_EQ(slurp(root + "/out"),
              "ROLE\nArtist      1\nLit         0\nCoder       0\nMusician    0\nCourier     0\nDistro      0\n"
              "Request     0\n\nDAY (UTC)\n2026-12-20  1\n\nTotal       1\n");
    // Questions that are not: usage errors.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"list", "--role", "Painter"}, {"list", "--since", "2026-13-01"},
          {"list", "--until", "yesterday"}, {"list", "--sort", "size"}, {"fields", "--sort", "name", "x.app"},
          {"list", "--since", "2026-12-23", "--until", "2026-12-22"}, {"collect", "--role", "Lit", "--into", "x", "y"},
          {"list", "--raw"}, {"list", "--quiet"}}) {
        std::vector<std::string> words = {TELVO_APPS_PROGRAM};
        words.insert(words.end(), bad.begin(), bad.end());
        EXPECT_EQ(run_words(words, root + "/out", folder), 2) << bad[1] << " " << bad[2];
    }
    std::filesystem::remove_all(root);
}

// fields --csv over two roles refuses before it writes a byte, and names the ways that work.
TEST(Asking, FieldsCsvOfMixedRolesRefusesBeforeWriting) {
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-mixed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    write_file(root + "/a.app", saved.file[0]);
    write_file(root + "/b.app", saved.file[3]);
    EXPECT_EQ(run_words({TELVO_APPS_PROGRAM, "fields", "--csv", root}, root + "/out"), 1);
    EXPECT_EQ(slurp(root + "/out"), "");
    const std::string err = slurp(root + "/out.err");
    EXPECT_NE(err.find("--out"), std::string::npos) << err;
    EXPECT_NE(err.find("--long"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    std::filesystem::remove_all(root);
}

// --- special files ---------------------------------------------------------------------------------

// Runs `words` under timeout(1), 10 s: a command that waits on a FIFO is ended and seen (124).
int run_bounded(std::vector<std::string> words, const std::string& out) {
    words.insert(words.begin(), {"timeout", "10"});
    return run_words(words, out);
}

// A FIFO where an index, an application or a destination would be, and a device named as a file:
// each gets its one line and the rest goes on; nothing waits on them. A sessions.log client with
// an escape sequence in it reaches the table as "?".
TEST(SpecialFiles, FifosAndDevicesGetTheirLineAndControlsInTheLogAreCleaned) {
    const Saved& saved = Saved::get();
    char pattern[] = "/tmp/telvo-apps-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string spool = root + "/spool";
    const std::string connection = "20261222T120000Z-Ab12Cd34";
    ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((spool + "/" + connection).c_str(), 0700), 0);
    write_file(spool + "/" + connection + "/Qa-Artist.app", saved.file[0]);
    ASSERT_EQ(mkfifo((spool + "/" + connection + "/Zz-Artist.app").c_str(), 0600), 0);
    std::ofstream(spool + "/sessions.log")
        << "2026-12-22T12:00:00Z client=\x1b]2;owned\x07\x1b[31mred dir=" << connection << " saved=1\n";
    const std::string fifo_app = spool + "/" + connection + "/Zz-Artist.app";

    // list over the spool: the FIFO's line, the application, its client cleaned.
    EXPECT_EQ(run_bounded({TELVO_APPS_PROGRAM, "list", spool}, root + "/out"), 1);
    EXPECT_EQ(slurp(root + "/out.err"), "telvo-apps: " + fifo_app + ": not a regular file but a FIFO\n");
    const std::string table = slurp(root + "/out");
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
    EXPECT_NE(table.find("  ?]2;owned??[31mred\n"), std::string::npos) << table;
    // Named on the line, a device and a socket are refused the same way.
    const std::string socket_path = root + "/listening.app";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    EXPECT_EQ(run_bounded({TELVO_APPS_PROGRAM, "fields", "/dev/zero", "/dev/null", socket_path}, root + "/out"), 1);
    close(listening);
    EXPECT_EQ(slurp(root + "/out.err"),
              "telvo-apps: /dev/zero: not a regular file but a device\ntelvo-apps: /dev/null: not a regular file but a "
              "device\ntelvo-apps: " + socket_path + ": not a regular file but a socket\n");

    // collect into a folder whose index.csv is a FIFO: refused in a line, nothing copied.
    const std::string into = root + "/into";
    ASSERT_EQ(mkdir(into.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((into + "/index.csv").c_str(), 0600), 0);
    EXPECT_EQ(run_bounded({TELVO_APPS_PROGRAM, "collect", spool, "--into", into}, root + "/out"), 1);
    EXPECT_EQ(slurp(root + "/out.err"), "telvo-apps: " + into + "/index.csv: not a regular file, not read\n");
    EXPECT_FALSE(std::filesystem::exists(into + "/Artist"));
    // list over such a folder: the index's line, the rest listed.
    ASSERT_EQ(mkdir((into + "/Artist").c_str(), 0700), 0);
    write_file(into + "/Artist/Qa-x.app", saved.file[0]);
    EXPECT_EQ(run_bounded({TELVO_APPS_PROGRAM, "list", "--csv", into}, root + "/out"), 1);
    EXPECT_EQ(slurp(root + "/out.err"), "telvo-apps: " + into + "/index.csv: not a regular file but a FIFO, not read\n");
    EXPECT_NE(slurp(root + "/out").find(into + "/Artist/Qa-x.app,Artist,"), std::string::npos);

    // A FIFO as the destination: collect's folder, and a file export would write.
    const std::string fifo_dir = root + "/not-a-folder";
    ASSERT_EQ(mkfifo(fifo_dir.c_str(), 0600), 0);
    EXPECT_EQ(run_bounded({TELVO_APPS_PROGRAM, "collect", spool, "--into", fifo_dir + "/deeper"}, root + "/out"), 1);
    EXPECT_EQ(slurp(root + "/out.err"), "telvo-apps: " + fifo_dir + ": not a directory\n");
    const std::string art = root + "/art";
    ASSERT_EQ(mkdir(art.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((art + "/Qa-Artist.bin").c_str(), 0600), 0);
    const std::string app = spool + "/" + connection + "/Qa-Artist.app";
    EXPECT_EQ(run_bounded({TELVO_APPS_PROGRAM, "export", "--to", "bin", "--out", art, app}, root + "/out"), 1);
    EXPECT_EQ(slurp(root + "/out.err"), "telvo-apps: " + art + "/Qa-Artist.bin: exists (give --force to replace it)\n");
    EXPECT_EQ(run_bounded({TELVO_APPS_PROGRAM, "export", "--force", "--to", "bin", "--out", art, app}, root + "/out"), 0);
    struct stat info {};
    ASSERT_EQ(lstat((art + "/Qa-Artist.bin").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace telvo
