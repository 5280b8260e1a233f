// Ctrl-F5's pictures: a PNG through libpng, written under a hidden name and given its number only
// when whole.
#include "host/window/screenshot.hpp"

#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/vga/rasteriser.hpp"

namespace telvo {

namespace {

// A fresh hidden name in `directory` for a picture being written, created exclusively and never
// through a symbolic link: its handle, or -1 with errno set.
int create_hidden_picture(const std::string& directory, std::string& name) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 64; ++attempt) {
        unsigned char bytes[12];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            if (errno == EINTR) continue;
            return -1;
        }
        char suffix[sizeof bytes + 1] = {};
        for (std::size_t k = 0; k < sizeof bytes; ++k) suffix[k] = alphabet[bytes[k] % (sizeof alphabet - 1)];
        name = directory + "/.telvo-appgen-picture." + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives `from` the name `to` only when no file has it; false with errno set (EEXIST: taken).
bool rename_if_free(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a link takes the name only when it is free.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// The picture as a PNG into `file`; false where libpng gave up. Its own function, so that the
// jump back from libpng's error finds no local changed since setjmp.
bool encode_png(const std::uint8_t* rgb, std::FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, vga::image_width_px, vga::image_height_px, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < vga::image_height_px; ++y)
            png_write_row(png, rgb + static_cast<std::ptrdiff_t>(y) * vga::image_pitch_bytes);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    }
    png_destroy_write_struct(&png, &info);
    return false;
}

}  // namespace

std::string save_screenshot(const std::uint8_t* rgb, const std::string& directory, std::string& error) {
    std::string temporary;
    const int fd = create_hidden_picture(directory, temporary);
    if (fd < 0) {
        error = std::strerror(errno);
        return "";
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return "";
    }
    bool written = encode_png(rgb, file);
    errno = 0;
    written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        error = errno != 0 ? std::strerror(errno) : "the picture could not be encoded";
        ::unlink(temporary.c_str());
        return "";
    }
    // Two programs saving at once never overwrite each other's picture.
    for (int n = 1; n <= 9999; ++n) {
        char number[32];
        std::snprintf(number, sizeof number, "/telvo-appgen-%04d.png", n);
        const std::string candidate = directory + number;
        if (rename_if_free(temporary, candidate)) return candidate;
        if (errno != EEXIST) {
            error = std::strerror(errno);
            ::unlink(temporary.c_str());
            return "";
        }
    }
    error = "telvo-appgen-0001.png to telvo-appgen-9999.png are all taken";
    ::unlink(temporary.c_str());
    return "";
}

}  // namespace telvo
