// Writes screens of a scripted headless run, for the pictures in docs/:
//   telvo_pictures OUTPUT_DIR          as ANSI art files (.ans), for any renderer of them
//   telvo_pictures --png OUTPUT_DIR    as PNGs of 720 x 400 through the VGA rasteriser: each
//                                      screen as the window shows it at that moment
// tools/make-pictures writes the PNGs.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless_host.hpp"
#include "support/run_program.hpp"
#include "support/screen_dump.hpp"

#ifdef TELVO_WITH_VGA
#include <png.h>

#include "host/vga/rasteriser.hpp"
#endif

namespace {

using telvo::HeadlessHost;
using telvo::testing::carousel_us;
using telvo::testing::frame_at;

constexpr std::uint64_t second = 1'000'000;
constexpr std::uint8_t right = 77;

struct Shot {
    std::string name;
    std::uint64_t at_us;
};

#ifdef TELVO_WITH_VGA
// The frame as the window shows it at its time in the run (the blink and cursor phases of that
// display frame), written as an 8-bit RGB PNG.
bool write_png(const char* path, const telvo::RecordedFrame& recorded, std::uint64_t at_us) {
    namespace vga = telvo::vga;
    static const auto rasteriser = std::make_unique<vga::Rasteriser>();
    rasteriser->invalidate();
    const telvo::Frame frame{recorded.cells, recorded.palette, recorded.cursor_column, recorded.cursor_row,
                             recorded.cursor_visible};
    rasteriser->rasterise(frame, vga::display_frame_at_us(at_us));
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool written = false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, vga::image_width_px, vga::image_height_px, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < vga::image_height_px; ++y)
            png_write_row(png, rasteriser->pixels() + static_cast<std::ptrdiff_t>(y) * vga::image_pitch_bytes);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const bool png = argc == 3 && std::strcmp(argv[1], "--png") == 0;
    if (argc != 2 && !png) {
        std::fputs("usage: telvo_pictures [--png] OUTPUT_DIR\n", stderr);
        return 2;
    }
#ifndef TELVO_WITH_VGA
    if (png) {
        std::fputs("telvo_pictures: built without the VGA rasteriser (it needs console-data, zlib and libpng)\n",
                   stderr);
        return 2;
    }
#endif
    const std::string dir = argv[argc - 1];
    HeadlessHost host;
    host.record_frames(true);
    telvo::testing::script_start_up(host);
    std::vector<Shot> shots = {{"splash", 4 * second}, {"carousel-exit", carousel_us - second}};
    const char* roles[] = {"artist", "lit", "coder", "musician", "courier", "distro", "request"};
    std::uint64_t t = carousel_us;
    for (const char* role : roles) {
        host.extended_key(right, t);
        shots.push_back({std::string("carousel-") + role, t + second});
        t += 2 * second;
    }
    // The Request form, filled in part, with the cursor in its third field.
    host.keys("\r", t);
    host.keys("Zq\rGlimwick\rThe Lost Pier BBS", t + second);
    shots.push_back({"form-request", t + 2 * second});
    host.keys("\x1b", t + 3 * second);
    host.extended_key(right, t + 5 * second);
    host.keys("\r", t + 7 * second);
    shots.push_back({"exit-screen", t + 9 * second});
    host.keys(" ", t + 10 * second);
    telvo::testing::run_program(host);
    for (const Shot& shot : shots) {
        const std::string path = dir + "/" + shot.name + (png ? ".png" : ".ans");
        const telvo::RecordedFrame& frame = frame_at(host, shot.at_us);
#ifdef TELVO_WITH_VGA
        const bool written = png ? write_png(path.c_str(), frame, shot.at_us)
                                 : telvo::testing::write_screen_ans(path.c_str(), frame.cells);
#else
        const bool written = telvo::testing::write_screen_ans(path.c_str(), frame.cells);
#endif
        if (!written) {
            std::fprintf(stderr, "telvo_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
