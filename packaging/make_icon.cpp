// telvo_make_icon SIZE FILE.png: the desktop icon, drawn at build time from the splash art as the
// VGA card shows it. The rasteriser gives the 720 x 400 picture; a VGA monitor shows it at 4:3,
// so a square on the glass is 400 rows by 540 pixels of the picture: the middle 540 columns,
// which hold the emblem whole, are scaled down to SIZE x SIZE by averaging (a box filter, each
// source pixel weighted by how much of it falls in the icon's pixel).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/images.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "host/vga/rasteriser.hpp"

namespace {

// A pixel of the picture stands 1.35 times as tall as it is wide on a 4:3 screen (720/400 over
// 4/3), so its 400 rows are as tall as 540 of its columns are wide.
constexpr int crop_width = 540;
constexpr int crop_left = (telvo::vga::image_width_px - crop_width) / 2;
constexpr int crop_height = telvo::vga::image_height_px;

// The weight of source span [s, s + 1) in destination span [d0, d1), both in source units.
double overlap(double s, double d0, double d1) {
    const double low = s > d0 ? s : d0;
    const double high = s + 1 < d1 ? s + 1 : d1;
    return high > low ? high - low : 0.0;
}

std::vector<unsigned char> scale(const std::uint8_t* picture, int size) {
    std::vector<unsigned char> icon(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
    const double step_x = static_cast<double>(crop_width) / size;
    const double step_y = static_cast<double>(crop_height) / size;
    for (int y = 0; y < size; ++y) {
        const double y0 = y * step_y, y1 = y0 + step_y;
        for (int x = 0; x < size; ++x) {
            const double x0 = x * step_x, x1 = x0 + step_x;
            double sum[3] = {0, 0, 0};
            double weight = 0;
            for (int sy = static_cast<int>(y0); sy < y1 && sy < crop_height; ++sy) {
                const double wy = overlap(sy, y0, y1);
                for (int sx = static_cast<int>(x0); sx < x1 && sx < crop_width; ++sx) {
                    const double w = wy * overlap(sx, x0, x1);
                    const std::uint8_t* p =
                        picture + sy * telvo::vga::image_pitch_bytes + (crop_left + sx) * telvo::vga::bytes_per_pixel;
                    for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
                    weight += w;
                }
            }
            for (int c = 0; c < 3; ++c) {
                icon[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 3 +
                     static_cast<std::size_t>(c)] = static_cast<unsigned char>(sum[c] / weight + 0.5);
            }
        }
    }
    return icon;
}

bool write_png(const char* path, const std::vector<unsigned char>& icon, int size) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) {
        png_write_row(png, icon.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size) * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > crop_height) {
        std::fprintf(stderr, "usage: %s SIZE FILE.png (SIZE 16-%d)\n", argv[0], crop_height);
        return 2;
    }
    const telvo::Frame frame{telvo::splash_image.cells, telvo::standard_vga_palette(), 1, 1, false};
    static telvo::vga::Rasteriser rasteriser;  // the picture is large: not on the stack
    rasteriser.rasterise(frame, 0);
    if (!write_png(argv[2], scale(rasteriser.pixels(), size), size)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
