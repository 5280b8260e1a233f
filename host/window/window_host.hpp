// The window host: the program in a window of its own, as the VGA text screen it was drawn for.
//
// Each frame goes through the VGA rasteriser (host/vga/) to the 720 x 400 picture, which is
// scaled sharp to the window: at 4:3 by default (the picture's pixels 1.35 times as tall as
// wide, as a VGA monitor showed them), or with square pixels at an integer scale. Only what
// changed is rasterised and scaled again, and the window is drawn only when its picture changes
// (a frame, a blink phase, a resize): at the program's own pace, with no wait for the display.
//
// Keys come as the terminal host gives them (console/keys.hpp): extended keys as 0 and the PC
// scan code, text through SDL's text input from UTF-8 to code page 437. The host keeps three
// keys for itself: Alt-Enter (full screen), Ctrl-F5 (a PNG of the picture in the current
// directory; a failure is said on stderr and for a few seconds in the window's title) and Ctrl-C, which, like closing the window, ends the program as Ctrl-C does in a
// terminal: nothing written, status 130.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/host_side.hpp"
#include "host/posix/posix_files.hpp"
#include "host/window_loader/window_loader.hpp"

namespace telvo {

// The window's first size for `aspect` on a desktop with `usable_width` x `usable_height`.
struct Size {
    int width;
    int height;
};
Size first_window_size(Aspect aspect, int usable_width, int usable_height);
// Where the picture stands in a window of `width` x `height`: centred, at 4:3 or at the
// largest integer scale of square pixels (scaled down, still 9:5, below 720 x 400).
struct Placement {
    int x, y, width, height;
};
Placement place_picture(Aspect aspect, int width, int height);

class WindowProbe;

class WindowHost final : public PosixFileHost {
public:
    explicit WindowHost(const WindowOptions& options);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window. False, with the reason in `error`, where SDL has no display to open it
    // on.
    bool open(std::string& error);

    // The program's window host, opened; null with the line to say in `error` ("cannot open a
    // window: ...") when it cannot be.
    static WindowHost* start(const WindowOptions& options, std::string& error);

    // No key for `limit_us` (0: no limit) closes the window and ends the program with status
    // 129, as a hang-up ends a terminal's, writing nothing; the count starts now.
    void set_idle_limit_us(std::uint64_t limit_us);

    // --- Host -------------------------------------------------------------------------------
    void present(const Frame& frame) override;
    bool key_available() override;
    std::uint8_t read_key(const Frame& frame) override;
    std::uint64_t now_us() override;
    void sleep_until_us(std::uint64_t deadline_us, const Frame& frame) override;
    void start_tick(TickHook hook) override;
    void stop_tick() override;
    // Closes the window, writes the screen's last lines on stdout, and exits with `status`.
    [[noreturn]] void end_process(int status, const Frame& frame) override;

private:
    friend class WindowProbe;  // tests and benchmarks look inside (window_probe.hpp)
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace telvo
