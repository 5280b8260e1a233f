// The VGA picture of a page as a PNG: the rasteriser draws the page as the window shows it, and
// libpng writes the 720 x 400 RGB rows.
#include <png.h>

#include <memory>

#include "apps/pictures.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "host/vga/rasteriser.hpp"

namespace telvo::apps {

const bool png_built = true;

namespace {

// libpng hands over the encoded file in pieces, in order, so appending each one rebuilds the whole
// file in memory.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

}  // namespace

std::vector<std::uint8_t> png_file(const Cell* page) {
    auto rasteriser = std::make_unique<vga::Rasteriser>(vga::PixelFormat::rgb);
    const Frame frame{page, standard_vga_palette(), 1, 1, false};
    rasteriser->rasterise(frame, 0);
    const std::uint8_t* rgb = rasteriser->pixels();

    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Changed after setjmp and read after a possible longjmp: without volatile its value would
    // then be indeterminate.
    volatile bool written = false;
    // A null png leaves info null too, so one test covers both creations. A libpng error in the
    // block jumps back here with a non-zero value, which skips the block with written still false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, append_bytes, no_flush);
        png_set_IHDR(png, info, vga::image_width_px, vga::image_height_px, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < vga::image_height_px; ++y)
            png_write_row(png, rgb + static_cast<std::ptrdiff_t>(y) * vga::image_pitch_bytes);
        png_write_end(png, nullptr);
        written = true;
    }
    // Reached on success and failure alike, and it accepts null pointers.
    png_destroy_write_struct(&png, &info);
    // An error midway leaves the start of a file in out; the caller gets an empty vector instead.
    if (!written) out.clear();
    return out;
}

}  // namespace telvo::apps
