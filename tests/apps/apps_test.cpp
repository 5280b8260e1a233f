// telvo-apps over application files that the program itself saved (whole headless runs): the
// roles they are recognised as, the refusals of files that are not applications, the values of
// the fields, the SAUCE records of the exports byte by byte at the format's published offsets,
// and the sessions.log lines of a spool.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

#include "apps/application.hpp"
#include "apps/catalogue.hpp"
#include "apps/pictures.hpp"
#include "console/keys.hpp"
#include "support/form_fixtures.hpp"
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
        const auto fields = testing::form_fields(role);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Typed text past full has to be compared as the editor kept it, not as it was sent.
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

TEST(SessionLog, KeyValueWordsTolerantlyAndUnknownKeysPassedOver) {
    struct Case {
        const char* line;
        bool taken;
        const char* time;
        const char* client;
        const char* dir;
    };
    // The accepted lines show that client and dir may come in either order, that a value may hold
    // "=" or be empty, and that double blanks, tabs and a closing carriage return do no harm. A
    // line is refused without a leading time, without dir, or with "-" as its dir; a client of "-"
    // is taken.
    const Case cases[] = {
        {"2026-12-22T12:00:00Z client=192.0.2.7 dir=20261222T120000Z-Xy12Ab34 saved=1 status=0", true,
         "2026-12-22T12:00:00Z", "192.0.2.7", "20261222T120000Z-Xy12Ab34"},
        {"2026-12-22T12:00:00Z node=3 handle=x=y dir=D1 client=::1 saved=1 status=0 later=", true,
         "2026-12-22T12:00:00Z", "::1", "D1"},
        {"2026-12-22T12:00:00Z  client=-\tdir=D2\r", true, "2026-12-22T12:00:00Z", "-", "D2"},
        {"2026-12-22T12:00:00Z client=127.0.0.1 dir=- saved=0 status=2", false, "", "", ""},
        {"client=127.0.0.1 dir=D3", false, "", "", ""},
        {"", false, "", "", ""},
        {"2026-12-22T12:00:00Z client=127.0.0.1", false, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string time, client, dir;
        EXPECT_EQ(apps::parse_session_line(c.line, time, client, dir), c.taken) << c.line;
        // What the three strings hold after a refused line is not part of the contract, so nothing
        // is asked of them.
        if (!c.taken) continue;
        EXPECT_EQ(time, c.time) << c.line;
        EXPECT_EQ(client, c.client) << c.line;
        EXPECT_EQ(dir, c.dir) << c.line;
    }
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
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/telvo-apps-bad-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string tree = root + "/tree";
    // mkdtemp makes the directory for its owner alone; the user nobody, whom the program runs as
    // under root, could not even pass through it to the tree.
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    // No permission at all, not even for the owner. Root would read it regardless, which is why
    // the program is run as another user there.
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
    write_file(tree + "/sub/renamed.txt", saved.file[5]);  // an application by its content, not its name
    write_file(tree + "/sub/.Qa-Artist.app.tmp", saved.file[0]);  // a save in progress: passed over
    // One link leads nowhere and one to a good application. Both are only reported, so a-good.app
    // appears once in the list and not a second time through its link.
    ASSERT_EQ(symlink("nowhere.app", (tree + "/dangling.app").c_str()), 0);
    ASSERT_EQ(symlink("a-good.app", (tree + "/linked.app").c_str()), 0);

    const ProgramRun run = run_apps("list --csv " + tree, root);
    // The permission comes back before the tree is removed, as an ordinary user could not open the
    // directory to delete it. The output is already held in strings, so the checks can follow the
    // clean-up.
    ASSERT_EQ(chmod((tree + "/locked").c_str(), 0755), 0);
    std::filesystem::remove_all(root);

    EXPECT_EQ(run.status, 1) << run.err;
    const std::string p = "telvo-apps: " + tree + "/";
    // Compared whole, so the order by name counts, as does the absence of a line for the good
    // files and for the unfinished save.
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

}  // namespace
}  // namespace telvo
