// Whole screens of the scripted runs against the golden screens in tests/golden, cell by cell,
// palette and cursor included. After a deliberate change of what the program shows, rewrite them
// with tools/update-golden and review the diff.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "support/golden.hpp"

namespace telvo {
namespace {

using testing::first_difference;
using testing::Moment;
using testing::read_golden;
using testing::write_golden;

// Compares the recorded frame of each scripted moment with the pair of files stored under its
// name, and checks that the folder and the list of moments agree. The comparison and the file
// functions are then tested themselves: a frame changed by hand must give the expected message,
// and must come back equal after being written to a temporary directory and read again. A last
// test, which needs no moments, feeds malformed palette files to the reader. An empty string from
// first_difference means equal frames; read_golden returns no value on failure and puts the reason
// in its error argument.
const std::string golden_dir = TELVO_SOURCE_DIR "/tests/golden";

// A folder of the test's own under the temporary directory: the same test may run at that moment
// in another build tree's suite.
std::string own_temporary_dir() {
    std::string pattern = ::testing::TempDir() + "telvo-golden-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

// The moments are made once, before the suite's first test, and shared by its tests, which must
// therefore only read them; a test that wants a changed frame copies one first.
class GoldenScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { moments = new std::vector<Moment>(testing::golden_moments()); }
    static void TearDownTestSuite() {
        delete moments;
        moments = nullptr;
    }
    static std::vector<Moment>* moments;
};
std::vector<Moment>* GoldenScreens::moments = nullptr;

// A missing or unreadable file counts as a failure but does not stop the loop, so one run reports
// every moment that differs.
TEST_F(GoldenScreens, EveryMomentShowsItsGoldenScreen) {
    for (const Moment& moment : *moments) {
        std::string error;
        const auto want = read_golden(golden_dir, moment.name, error);
        if (!want) {
            ADD_FAILURE() << "moment " << moment.name << ": " << error << " (tools/update-golden writes it)";
            continue;
        }
        // The order of arguments matters: the first frame is reported as "got", the second as
        // "want".
        const std::string difference = first_difference(moment.frame, *want);
        EXPECT_TRUE(difference.empty()) << "moment " << moment.name << ": " << difference;
    }
}

// A moment's name is also its file name, so two moments of one name would overwrite each other's
// files. The folder is checked for leftovers, such as the files of a renamed moment; a moment
// without files is caught by the test above.
TEST_F(GoldenScreens, MomentNamesAreUniqueAndTheFolderHoldsNoOthers) {
    std::set<std::string> names;
    for (const Moment& moment : *moments) EXPECT_TRUE(names.insert(moment.name).second) << moment.name;
    for (const auto& entry : std::filesystem::directory_iterator(golden_dir)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != ".ans" && path.extension() != ".palette") continue;
        EXPECT_EQ(names.count(path.stem().string()), 1U) << "no moment writes " << path.filename().string();
    }
}

// The comparison and the files, on a screen changed by hand: each change is found and named,
// and the files carry every part of a screen (blink included, the palette and the cursor) back.
struct Change {
    const char* name;
    std::function<void(RecordedFrame&)> apply;
    // Only the start of the expected message, cut short where the rest depends on what the base
    // frame holds.
    const char* difference;
};

TEST_F(GoldenScreens, ChangesAreNamedAndSurviveTheFiles) {
    const RecordedFrame& base = moments->front().frame;
    const Change changes[] = {
        {"a character", [](RecordedFrame& f) { f.cells[2 * 80 + 11].character = 'Q'; },
         "cell (12,3): got 'Q' attribute 0x"},
        {"an attribute", [](RecordedFrame& f) { f.cells[24 * 80 + 79].attribute = 0xCE; }, "cell (80,25): got "},
        {"the first cell of two",
         [](RecordedFrame& f) {
             f.cells[10 * 80 + 4] = Cell{0xDB, 0x9F};
             f.cells[20 * 80 + 1] = Cell{'x', 0x01};
         },
         "cell (5,11): got 0xDB attribute 0x9F"},
        {"a palette entry",
         [](RecordedFrame& f) {
             f.palette[63] = ColourTriple{1, 2, 3};
         },
         "palette entry 63: got 1 2 3, want 63 63 63"},
        // The cursor's three properties, each changed alone, from the hidden cursor at 1,1 below.
        {"the cursor's column", [](RecordedFrame& f) { f.cursor_column = 56; },
         "cursor: got 56,1 hidden, want 1,1 hidden"},
        {"the cursor's row", [](RecordedFrame& f) { f.cursor_row = 13; }, "cursor: got 1,13 hidden, want 1,1 hidden"},
        {"the cursor shown", [](RecordedFrame& f) { f.cursor_visible = true; },
         "cursor: got 1,1 shown, want 1,1 hidden"},
    };
    RecordedFrame standard = base;
    for (int n = 0; n < palette_entries; ++n) standard.palette[n] = standard_vga_palette()[n];
    standard.cursor_column = 1;
    standard.cursor_row = 1;
    standard.cursor_visible = false;
    const std::string dir = own_temporary_dir();
    ASSERT_NE(dir, "");
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        RecordedFrame changed = standard;
        change.apply(changed);
        EXPECT_EQ(first_difference(changed, standard).rfind(change.difference, 0), 0U)
            << first_difference(changed, standard);
        EXPECT_EQ(first_difference(changed, changed), "");
        std::string error;
        ASSERT_TRUE(write_golden(dir, Moment{"golden-test", changed}, error)) << error;
        const auto back = read_golden(dir, "golden-test", error);
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_EQ(first_difference(*back, changed), "");
    }
    std::filesystem::remove_all(dir);
}

TEST(GoldenFiles, MalformedPaletteFilesAreRefused) {
    const std::string dir = own_temporary_dir();
    ASSERT_NE(dir, "");
    RecordedFrame frame{};
    for (Cell& c : frame.cells) c = Cell{' ', 0x07};
    for (int n = 0; n < palette_entries; ++n) frame.palette[n] = standard_vga_palette()[n];
    std::string error;
    ASSERT_TRUE(write_golden(dir, Moment{"golden-palette", frame}, error)) << error;
    const char* bad[] = {
        "",  // no cursor line
        "cursor 1 1 shown\nentry 0 64 0 0\n",  // a component past 6 bits
        "cursor 1 1 shown\nentry 256 0 0 0\n",
        "cursor 1 1 blinking\n",
        "cursor 1 1 shown\nentry 0 1 2 3 4\n",
        "cursor 1 1 shown\ncursor 2 2 shown\n",
        "cursor 1 1 shown\npalette 0 1 2 3\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        {
            std::FILE* f = std::fopen((dir + "/golden-palette.palette").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(text, f);
            std::fclose(f);
        }
        EXPECT_FALSE(read_golden(dir, "golden-palette", error).has_value());
        EXPECT_NE(error.find("golden-palette.palette"), std::string::npos) << error;
    }
    std::filesystem::remove(dir + "/golden-palette.ans");
    std::filesystem::remove(dir + "/golden-palette.palette");
    EXPECT_FALSE(read_golden(dir, "golden-palette", error).has_value());
    EXPECT_NE(error.find("golden-palette.ans"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace telvo
