// psf2font's checks, on small fonts made here: a font it takes converts; each fault it must
// catch fails the build step with a line that says what is wrong (naming the glyph where one is
// to blame) and writes nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/cp437.hpp"

namespace {

namespace fs = std::filesystem;

// A PSF1 font of 256 glyphs 16 rows high whose glyph i is drawn as the byte i on every row
// (glyph 0 blank, as console-data's is), with a Unicode table giving glyph i the code page 437
// character i, the Latin letters also a second code point and a combining sequence (as the
// real table has), each glyph's entries closed by 0xFFFF.
std::vector<std::uint8_t> good_font() {
    std::vector<std::uint8_t> font = {0x36, 0x04, 0x02, 16};
    for (int glyph = 0; glyph < 256; ++glyph)
        for (int row = 0; row < 16; ++row) font.push_back(static_cast<std::uint8_t>(glyph));
    auto put = [&](std::uint32_t value) {
        font.push_back(static_cast<std::uint8_t>(value & 0xFF));
        font.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    for (int glyph = 0; glyph < 256; ++glyph) {
        if (glyph != 0) put(telvo::cp437_code_point(static_cast<std::uint8_t>(glyph)));
        if (glyph >= 'A' && glyph <= 'Z') {
            put(0xFF21 + static_cast<std::uint32_t>(glyph - 'A'));  // the full-width letter
            put(0xFFFE);
            put(static_cast<std::uint32_t>(glyph));
            put(0x0301);
        }
        put(0xFFFF);
    }
    return font;
}

// Where glyph `glyph`'s entries begin in good_font()'s table.
std::size_t table_entry(const std::vector<std::uint8_t>& font, int glyph) {
    std::size_t at = 4 + 256 * 16;
    for (int g = 0; g < glyph; ++g) {
        while (!(font[at] == 0xFF && font[at + 1] == 0xFF)) at += 2;
        at += 2;
    }
    return at;
}

struct Result {
    int status;
    std::string error;
    bool wrote;
};

struct Psf2Font : ::testing::Test {
    fs::path directory = fs::temp_directory_path() / ("telvo-psf2font-test-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(directory); }
    void TearDown() override { fs::remove_all(directory); }

    Result convert(const std::vector<std::uint8_t>& font, bool gzipped = true) {
        const fs::path in = directory / "font.psf.gz";
        const fs::path out = directory / "font.cpp";
        fs::remove(out);
        if (gzipped) {
            gzFile file = gzopen(in.c_str(), "wb");
            gzwrite(file, font.data(), static_cast<unsigned>(font.size()));
            gzclose(file);
        } else {
            std::ofstream(in, std::ios::binary)
                .write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
        }
        const fs::path error_file = directory / "stderr";
        const std::string command = std::string(TELVO_PSF2FONT) + " '" + in.string() + "' '" + out.string() + "' 2>'" +
                                    error_file.string() + "'";
        const int raw = std::system(command.c_str());
        std::ifstream error_in(error_file);
        std::string error{std::istreambuf_iterator<char>(error_in), std::istreambuf_iterator<char>()};
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, error, fs::exists(out)};
    }
};

TEST_F(Psf2Font, ConvertsAFontInCodePage437Order) {
    const Result result = convert(good_font());
    EXPECT_EQ(result.status, 0) << result.error;
    ASSERT_TRUE(result.wrote);
    std::ifstream in(directory / "font.cpp");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Glyph 0x41's rows are its own bytes, in order.
    EXPECT_NE(text.find("{0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, "
                        "0x41},  // 0x41"),
              std::string::npos);
    // gzread takes a font that is not compressed, too.
    EXPECT_EQ(convert(good_font(), false).status, 0);
}

TEST_F(Psf2Font, FailsNamingTheFaultAndWritesNothing) {
    using Change = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        const char* what;
        Change change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a PSF2 magic",
         [](auto& f) {
             f[0] = 0x72;
             f[1] = 0xB5;
         },
         "is not a PSF1 font"},
        {"a header cut short", [](auto& f) { f.resize(3); }, "is not a PSF1 font"},
        {"512 glyphs", [](auto& f) { f[2] |= 0x01; }, "has 512 glyphs, not 256"},
        {"glyphs 14 rows high", [](auto& f) { f[3] = 14; }, "glyphs are not 16 rows high"},
        {"no Unicode table", [](auto& f) { f[2] = 0x00; }, "has no Unicode table"},
        {"fewer than 256 glyphs", [](auto& f) { f.resize(4 + 200 * 16); }, "is shorter than 256 glyphs"},
        {"the table cut short", [](auto& f) { f.resize(table_entry(f, 200) + 1); },
         "the Unicode table ends before glyph 200"},
        {"glyph 0x41 given B", [](auto& f) { f[table_entry(f, 0x41)] = 'B'; },
         "glyph 65 (0x41) is not code page 437 character 65 (U+0041)"},
        {"glyph 0xC4 given U+2502 (a vertical line for the horizontal one)",
         [](auto& f) {
             const std::size_t at = table_entry(f, 0xC4);
             f[at] = 0x02;
             f[at + 1] = 0x25;
         },
         "glyph 196 (0xC4) is not code page 437 character 196 (U+2500)"},
        {"glyph 0x41's letter only inside a combining sequence",
         [](auto& f) {
             const std::size_t at = table_entry(f, 0x41);
             f[at] = 0xFE;  // the sequence starts at once: A + U+0301 is not A
             f[at + 1] = 0xFF;
         },
         "glyph 65 (0x41)"},
        {"glyph 0 not blank", [](auto& f) { f[4 + 7] = 0x18; }, "glyph 0 (0x00) is not code page 437 character 0"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> font = good_font();
        c.change(font);
        const Result result = convert(font);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << c.what << ": " << result.error;
        EXPECT_FALSE(result.wrote) << c.what;
    }
    const Result missing = [&] {
        fs::remove(directory / "font.psf.gz");
        const std::string command = std::string(TELVO_PSF2FONT) + " '" + (directory / "none.psf.gz").string() + "' '" +
                                    (directory / "font.cpp").string() + "' 2>/dev/null";
        const int raw = std::system(command.c_str());
        return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", fs::exists(directory / "font.cpp")};
    }();
    EXPECT_EQ(missing.status, 1) << "a font that is not there";
    EXPECT_FALSE(missing.wrote);
}

}  // namespace
