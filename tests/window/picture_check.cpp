// picture_check: compares a screenshot of the window with the picture the program saved.
//   picture_check equal PICTURE SHOT SCALE   the shot is the picture with each pixel a SCALE x
//                                             SCALE block, exactly (the picture may stand anywhere
//                                             in the shot on a black surround)
//   picture_check sharp PICTURE SHOT         the shot holds the picture scaled to 4:3, sharp:
//                                             every colour of the picture is there, and a colour
//                                             the picture lacks appears only where two source
//                                             pixels of different colours meet
// Prints what it found; exit status 0 when it holds, 1 when not, 2 on a bad file.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

bool read_png(const char* name, Image& image) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&reader, name) == 0) return false;
    reader.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(reader));
    if (png_image_finish_read(&reader, nullptr, rgb.data(), 0, nullptr) == 0) return false;
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint32_t>(rgb[3 * i]) << 16 |
                          static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: picture_check equal PICTURE SHOT SCALE | sharp PICTURE SHOT\n");
        return 2;
    }
    Image picture;
    Image shot;
    if (!read_png(argv[2], picture) || !read_png(argv[3], shot)) {
        std::fprintf(stderr, "picture_check: cannot read %s or %s\n", argv[2], argv[3]);
        return 2;
    }
    if (std::strcmp(argv[1], "equal") == 0 && argc == 5) {
        const int scale = std::atoi(argv[4]);
        // The picture is centred: its top-left corner by the sizes alone.
        const int left = (shot.width - picture.width * scale) / 2;
        const int top = (shot.height - picture.height * scale) / 2;
        if (left < 0 || top < 0) {
            std::printf("the shot (%dx%d) is smaller than the picture at %dx\n", shot.width, shot.height, scale);
            return 1;
        }
        long differing = 0;
        for (int y = 0; y < picture.height * scale; ++y)
            for (int x = 0; x < picture.width * scale; ++x)
                if (shot.at(left + x, top + y) != picture.at(x / scale, y / scale)) ++differing;
        std::printf("%ld differing pixels at %dx in a %dx%d shot\n", differing, scale, shot.width, shot.height);
        return differing == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "sharp") == 0) {
        // The largest 4:3 rectangle of the shot, centred, holds the picture; the rest is black.
        int w = shot.width;
        int h = shot.height;
        if (w * 3 <= h * 4)
            h = (w * 3 + 2) / 4;
        else
            w = (h * 4 + 1) / 3;
        const int x0 = (shot.width - w) / 2;
        const int y0 = (shot.height - h) / 2;
        const int x1 = x0 + w;
        const int y1 = y0 + h;
        std::printf("picture at %d,%d size %dx%d in a %dx%d shot\n", x0, y0, w, h, shot.width, shot.height);
        long surround = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if ((x < x0 || x >= x1 || y < y0 || y >= y1) && shot.at(x, y) != 0) ++surround;
        if (surround != 0) {
            std::printf("%ld pixels outside the 4:3 picture are not black\n", surround);
            return 1;
        }
        std::set<std::uint32_t> source_colours(picture.pixels.begin(), picture.pixels.end());
        std::set<std::uint32_t> seen;
        long foreign = 0;
        long foreign_inside = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = shot.at(x, y);
                if (source_colours.count(c) != 0) {
                    seen.insert(c);
                    continue;
                }
                ++foreign;
                // Where the pixel samples the picture, and its neighbours there: a blend is
                // allowed only where they differ.
                const double sx = (x - x0 + 0.5) * picture.width / w;
                const double sy = (y - y0 + 0.5) * picture.height / h;
                const int px = static_cast<int>(sx);
                const int py = static_cast<int>(sy);
                bool edge = false;
                const std::uint32_t centre = picture.at(px < picture.width ? px : picture.width - 1,
                                                        py < picture.height ? py : picture.height - 1);
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        const int qx = px + dx;
                        const int qy = py + dy;
                        if (qx < 0 || qy < 0 || qx >= picture.width || qy >= picture.height) continue;
                        edge = picture.at(qx, qy) != centre;
                    }
                if (!edge) ++foreign_inside;
            }
        std::printf("%zu of %zu picture colours present; %ld blended pixels, %ld of them away from an edge\n",
                    seen.size(), source_colours.size(), foreign, foreign_inside);
        return seen.size() == source_colours.size() && foreign_inside == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "picture_check: unknown check %s\n", argv[1]);
    return 2;
}
