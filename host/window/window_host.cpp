// The window host over SDL2. SDL's video and event calls belong to the thread that opened the
// window, the main flow; the tick thread only reads the key queue, under its lock.
#include "host/window/window_host.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "console/console.hpp"
#include "host/ansi/colour.hpp"
#include "host/ansi/renderer.hpp"
#include "host/posix/clock.hpp"
#include "host/posix/tick_thread.hpp"
#include "host/vga/plain_text.hpp"
#include "host/vga/rasteriser.hpp"
#include "host/window/screenshot.hpp"
#include "host/window/sharp_scaler.hpp"
#include "host/window/window_keys.hpp"
#include "host/window/window_path.hpp"
#include "host/window/window_probe.hpp"

namespace telvo {

namespace {

constexpr int picture_width = vga::image_width_px;
constexpr int picture_height = vga::image_height_px;
constexpr int cancelled_status = 130;  // as a shell reports Ctrl-C: 128 + SIGINT

// The display went away (the X server killed, the session ended): the program ends as a hang-up
// ends it, at once, with nothing written and no file left half-written. Xlib calls this from
// within whatever call found the connection dead, and would exit() on its return, running the
// teardown that then spins on the dead connection: it never returns. The saves run on the main
// flow between calls to the display, so none is in progress here; removing the file in progress
// is only the rule that no half-written application is ever left.
int on_display_lost(void*) {
    posix_remove_file_in_progress();
    ::signal(SIGHUP, SIG_DFL);
    sigset_t hang_up;
    sigemptyset(&hang_up);
    sigaddset(&hang_up, SIGHUP);
    ::pthread_sigmask(SIG_UNBLOCK, &hang_up, nullptr);
    ::raise(SIGHUP);
    ::_exit(128 + SIGHUP);
}

// Sets on_display_lost as Xlib's I/O error handler where SDL talks to an X server: through the
// Xlib that SDL has loaded, so that the host needs no X library of its own.
void watch_for_display_lost() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetIOErrorHandler")); set != nullptr)
        set(on_display_lost);
    ::dlclose(xlib);  // SDL still holds it
}

// An X protocol error is about one request (a window named that is gone), not about the
// connection: nothing the host shows depends on one. Xlib's own handler prints it and calls
// exit() from within whatever Xlib call read it, SDL's included: SDL_Quit itself, where its
// wake-up event, sent on its second connection to the window while the wait took the last key,
// reaches the server after the window was destroyed on the first; exit() then runs the static
// host's teardown inside SDL's. The error is left unsaid and the request undone.
int on_protocol_error(void*, void*) { return 0; }

// Sets on_protocol_error as Xlib's error handler before SDL's video starts where SDL may talk to
// an X server: SDL's own handler hands errors on to the one it found at its start, and puts that
// one back as it closes its connections. Xlib is loaded here as SDL loads it, and stays loaded.
void keep_protocol_errors_from_ending() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr) return;
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetErrorHandler")); set != nullptr)
        set(on_protocol_error);
}

}  // namespace

Size first_window_size(Aspect aspect, int usable_width, int usable_height) {
    if (aspect == Aspect::square) {
        int k = 2;
        while (k > 1 && (picture_width * k > usable_width || picture_height * k > usable_height)) --k;
        return {picture_width * k, picture_height * k};
    }
    // 4:3 in steps of 320 x 240: 960 x 720 where there is room.
    int k = 3;
    while (k > 1 && (320 * k > usable_width || 240 * k > usable_height)) --k;
    return {320 * k, 240 * k};
}

Placement place_picture(Aspect aspect, int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    int w = 0;
    int h = 0;
    if (aspect == Aspect::square) {
        const int k = std::min(width / picture_width, height / picture_height);
        if (k >= 1) {
            w = picture_width * k;
            h = picture_height * k;
        } else if (width * picture_height <= height * picture_width) {
            w = width;
            h = std::max(1, width * picture_height / picture_width);
        } else {
            h = height;
            w = std::max(1, height * picture_width / picture_height);
        }
    } else if (width * 3 <= height * 4) {
        w = width;
        h = std::max(1, (width * 3 + 2) / 4);
    } else {
        h = height;
        w = std::max(1, (height * 4 + 1) / 3);
    }
    return {(width - w) / 2, (height - h) / 2, w, h};
}

struct WindowHost::State {
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the 720 x 400 picture, colour 0 transparent
    // The picture by nearest at the integer multiple at or above the placement, each way: drawn
    // smooth down to the placement.
    SDL_Texture* sharp = nullptr;
    int sharp_width = 0;
    int sharp_height = 0;
    bool sharp_stale = true;  // the picture changed since the sharp texture was drawn
    std::uint32_t drawn_ground_rgb = 0xFFFFFFFFU;  // the ground's colour as last drawn
    // Where no accelerated renderer is had (or OpenGL is drawn by the CPU), the picture is
    // scaled straight into the window's own surface, which keeps its pixels from one present
    // to the next, and only the changed part is sent on; the renderer is then a software one of
    // that surface (for reading back).
    bool draws_into_surface = false;
    // Bytes of pixels handed on: texture uploads on the renderer path, the window surface's
    // rectangles sent on the framebuffer path.
    std::uint64_t sent_bytes = 0;
    SDL_Surface* surface = nullptr;
    bool surface_takes_words = false;  // its pixels are 0x00RRGGBB words, as the scaler writes
    bool video_started = false;
    std::thread::id main_thread;

    // Colour 0's entry is the ground: the rasteriser leaves its pixels alone when it changes
    // colour, and the scaler recolours only the output pixels that show it (the pulse).
    static constexpr auto ground = static_cast<std::uint8_t>(palette_entry_of_colour(0));
    // The rasteriser gives which entry each pixel shows; the scaler colours them as it scales.
    std::unique_ptr<vga::Rasteriser> rasteriser = std::make_unique<vga::Rasteriser>(vga::PixelFormat::entries, ground);
    SharpScaler scaler{picture_width, picture_height};
    std::uint32_t colours[palette_entries] = {};  // each entry's colour, 0xRRGGBB, as last presented
    std::uint32_t scaled_ground_rgb = 0;  // the ground's colour in the scaled output
    // The picture as 8-bit RGB, made from the entries when asked (Ctrl-F5).
    std::unique_ptr<std::uint8_t[]> rgb_picture = std::make_unique<std::uint8_t[]>(vga::image_bytes);
    Placement placement{0, 0, 0, 0};
    bool layout_changed = true;  // the scaler and texture are resized and scaled whole
    bool window_stale = true;  // the window needs drawing whole, even with no new pixels
    std::uint64_t start_us = 0;  // display frames count from here
    std::uint64_t next_phase_us = 0;  // the next blink or cursor phase change, 0 with none

    KeyQueue keys;
    KeyTranslator translator{keys};

    // Made when the window opens, parked between pulsing waits: the wait starts after the
    // first frame, when nothing more is allocated.
    TickThread tick;

    // Once: each thing is forgotten before it is let go, so that a teardown begun within
    // another (an exit() from within SDL) lets go of nothing twice.
    void close_window() {
        if (SDL_Texture* gone = std::exchange(sharp, nullptr); gone != nullptr) SDL_DestroyTexture(gone);
        if (SDL_Texture* gone = std::exchange(texture, nullptr); gone != nullptr) SDL_DestroyTexture(gone);
        if (SDL_Renderer* gone = std::exchange(renderer, nullptr); gone != nullptr) SDL_DestroyRenderer(gone);
        surface = nullptr;
        if (SDL_Window* gone = std::exchange(window, nullptr); gone != nullptr) SDL_DestroyWindow(gone);
        if (std::exchange(video_started, false)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SDL_Quit();
        }
    }

    WindowProbe::Hooks* hooks = nullptr;  // a test's or a benchmark's; none in the program
    // A copy of the frame last presented, for the events taken between presents: the console
    // hands each present a frame of its own that is gone when present returns (its pointers
    // stay valid for the whole run).
    Frame frame{nullptr, nullptr, 1, 1, false};
    bool has_frame = false;

    void lay_out();
    void present(const Frame& frame);
    void draw_with_renderer(const Frame& shown, vga::CellRect cells, std::uint64_t display_frame, std::uint64_t now);
    const std::uint8_t* picture_rgb();
    // Takes the window's events: keys to the queue, a resize or an expose for the next present,
    // and the close or Ctrl-C to the end. Called at the waits alone (read_key, sleep_until_us,
    // key_available on the main flow, the hold at the end), never while drawing.
    void poll_events();
    // An event that the wait for events took from SDL's queue, for poll_events to handle first.
    SDL_Event waited_event{};
    bool has_waited_event = false;
    void handle_event(const SDL_Event& event);
    void key_down(const SDL_KeyboardEvent& key);
    void wait_for_events(std::uint64_t until_us);
    [[noreturn]] void end(int status, const Frame* last);
    // Shows `last` until a key or the window's close.
    void hold(const Frame& last);
    bool holding = false;
    // When the window's title, saying a picture failed, goes back to the program's name (0:
    // it is the name).
    std::uint64_t title_restore_us = 0;
    static constexpr std::uint64_t title_shown_us = 4'000'000;
    bool hold_closed = false;
    // Ctrl-C or the window's close: the end as Ctrl-C's in a terminal, or of the hold.
    void cancel() {
        if (holding)
            hold_closed = true;
        else
            end(cancelled_status, nullptr);
    }

};

WindowHost::WindowHost(const WindowOptions& options) : state_(std::make_unique<State>()) {
    state_->options = options;
}

WindowHost::~WindowHost() {
    state_->tick.quit();
    state_->close_window();
}

bool WindowHost::open(std::string& error) {
    State& s = *state_;
    // Signals keep their ordinary effect (Ctrl-C in the shell that started the window ends the
    // program as in a terminal), and the picture is never held back for the display's refresh.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Left to itself, SDL with no desktop to talk to tries Wayland's default socket (which
    // prints a line of its own) and then opens its offscreen driver, a window nobody sees: the
    // program would run on, hidden. So with no desktop named only the console's own graphics
    // (KMS/DRM) are tried, and the drivers that show nothing are taken only when asked for.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool driver_asked = asked != nullptr && *asked != '\0';
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const bool desktop = set("DISPLAY") || set("WAYLAND_DISPLAY");
    if (!driver_asked && !desktop) SDL_SetHint(SDL_HINT_VIDEODRIVER, "kmsdrm");
    // The path asked for, or the question of a GPU asked now, to be answered once the window is
    // open (where it cannot be asked, the framebuffer path, which draws anywhere).
    WindowPath path = WindowPath::framebuffer;
    GpuQuestion gpu;
    const bool path_asked = window_path_asked(path);
    if (!path_asked) gpu.ask();
    keep_protocol_errors_from_ending();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = desktop || driver_asked
                    ? std::string(SDL_GetError())
                    : "no display (neither DISPLAY nor WAYLAND_DISPLAY is set) and no console graphics";
        return false;
    }
    s.video_started = true;
    watch_for_display_lost();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_asked && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error = "no video driver can show a window on this display";
        return false;
    }

    Size size{s.options.width_px, s.options.height_px};
    if (size.width <= 0 || size.height <= 0) {
        SDL_Rect usable{0, 0, 1024, 768};
        SDL_GetDisplayUsableBounds(0, &usable);
        size = first_window_size(s.options.aspect, usable.w, usable.h);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (s.options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    s.window = SDL_CreateWindow("telvo-appgen", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                flags);
    if (s.window == nullptr) {
        error = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(s.window, 320, 200);
    if (!path_asked) path = gpu.asked() && gpu.gpu() ? WindowPath::renderer : WindowPath::framebuffer;
    if (path == WindowPath::renderer) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    SDL_RendererInfo info{};
    if (s.renderer != nullptr && SDL_GetRendererInfo(s.renderer, &info) == 0 && info.name != nullptr &&
        std::strcmp(info.name, "software") == 0) {
        // A software renderer draws into the window's surface: the host draws there itself.
        SDL_DestroyRenderer(s.renderer);
        s.renderer = nullptr;
    }
    if (s.renderer != nullptr) {
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, picture_width,
                                      picture_height);
        // Premultiplied: the picture's opaque pixels are whole colours, the ground's are 0, 0,
        // 0, 0, so that the smooth scale's edges blend with the ground beneath.
        const SDL_BlendMode premultiplied = SDL_ComposeCustomBlendMode(
            SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
            SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
        SDL_Texture* probe = s.texture == nullptr ? nullptr
                                                  : SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGBA32,
                                                                      SDL_TEXTUREACCESS_TARGET, 16, 16);
        if (probe == nullptr || SDL_SetTextureBlendMode(probe, premultiplied) != 0 ||
            SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE) != 0 ||
            SDL_SetTextureScaleMode(probe, SDL_ScaleModeLinear) != 0) {
            // A renderer without targets or this blend: the framebuffer path.
            if (probe != nullptr) SDL_DestroyTexture(probe);
            if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
            s.texture = nullptr;
            SDL_DestroyRenderer(s.renderer);
            s.renderer = nullptr;
        } else {
            SDL_DestroyTexture(probe);
            SDL_SetTextureScaleMode(s.texture, SDL_ScaleModeNearest);
            s.rasteriser = std::make_unique<vga::Rasteriser>(vga::PixelFormat::rgba, State::ground);
        }
    }
    s.draws_into_surface = s.renderer == nullptr;
    if (s.draws_into_surface) {
        // The window's own surface, sent to the X server as it is (shared memory where it can),
        // not put through an OpenGL texture of SDL's.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        s.lay_out();
        if (s.renderer == nullptr) {
            error = SDL_GetError();
            return false;
        }
    }
    SDL_StartTextInput();
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);  // waits end when asked: they pace the animations
    s.main_thread = std::this_thread::get_id();
    s.tick.prepare();
    s.start_us = monotonic_clock_us();
    return true;
}

// --- drawing -------------------------------------------------------------------------------

void WindowHost::State::lay_out() {
    if (draws_into_surface) {
        // A new size gives the window a new surface, and its renderer goes with the old one.
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return;
        renderer = SDL_CreateSoftwareRenderer(surface);
        const SDL_PixelFormat* format = surface->format;
        surface_takes_words =
            format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 && format->Bmask == 0xFF;
        placement = place_picture(options.aspect, surface->w, surface->h);
        scaler.set_output_size(placement.width, placement.height, !surface_takes_words);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(format, 0, 0, 0));
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    placement = place_picture(options.aspect, width, height);
    const int across = (placement.width + picture_width - 1) / picture_width;
    const int down = (placement.height + picture_height - 1) / picture_height;
    if (sharp == nullptr || across * picture_width != sharp_width || down * picture_height != sharp_height) {
        if (sharp != nullptr) SDL_DestroyTexture(sharp);
        sharp_width = across * picture_width;
        sharp_height = down * picture_height;
        sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, sharp_width, sharp_height);
        if (sharp == nullptr) return;
        SDL_SetTextureBlendMode(sharp, SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                                  SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                                                  SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                                  SDL_BLENDOPERATION_ADD));
    }
    // At an integer multiple the smooth scale would only blur what sits on its pixels.
    const bool exact = placement.width == sharp_width && placement.height == sharp_height;
    SDL_SetTextureScaleMode(sharp, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    sharp_stale = true;
}

const std::uint8_t* WindowHost::State::picture_rgb() {
    const std::uint8_t* entries = rasteriser->entries();
    std::uint8_t* rgb = rgb_picture.get();
    for (int i = 0; i < vga::image_pixels; ++i) {
        const std::uint32_t colour = colours[entries[i]];
        rgb[i * 3] = static_cast<std::uint8_t>(colour >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(colour);
    }
    return rgb;
}

void WindowHost::State::present(const Frame& shown) {
    if (window == nullptr) return;
    frame = shown;
    has_frame = true;

    const std::uint64_t now = monotonic_clock_us();
    const std::uint64_t display_frame = vga::display_frame_at_us(now - start_us);
    const vga::CellRect cells = rasteriser->rasterise(shown, display_frame);
    next_phase_us = 0;
    if (rasteriser->has_blinking()) {
        const std::uint64_t step = vga::cursor_half_period_frames;
        next_phase_us = start_us + vga::display_frame_start_us((display_frame / step + 1) * step);
    }
    PixelRect changed{0, 0, 0, 0};
    if (!cells.empty())
        changed = PixelRect{cells.first_column * vga::cell_width_px, cells.first_row * vga::cell_height_px,
                            (cells.end_column - cells.first_column) * vga::cell_width_px,
                            (cells.end_row - cells.first_row) * vga::cell_height_px};
    if (layout_changed) {
        lay_out();
        layout_changed = false;
        window_stale = true;
        changed = PixelRect{0, 0, picture_width, picture_height};
    }
    if (!draws_into_surface) return draw_with_renderer(shown, cells, display_frame, now);
    if (surface == nullptr) return;

    // Scaled straight into the window's surface where its pixels are the scaler's words, else
    // into the scaler's own image and copied on.
    Canvas canvas = scaler.own_canvas();
    const bool into_surface = draws_into_surface && surface_takes_words;
    const bool locked = into_surface && SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    if (into_surface && (!SDL_MUSTLOCK(surface) || locked)) {
        const int pitch_px = surface->pitch / 4;
        canvas = Canvas{static_cast<std::uint32_t*>(surface->pixels) +
                            static_cast<std::ptrdiff_t>(placement.y) * pitch_px + placement.x,
                        pitch_px};
    } else if (into_surface) {
        return;
    }
    // The pixels show only the entries of the 16 text colours: the others stay 0.
    for (int colour = 0; colour < 16; ++colour) {
        const int e = palette_entry_of_colour(colour);
        colours[e] = vga::rgb_word(shown.palette[e]);
    }
    // The ground's colour changes no pixel of the picture, only its share of the scaled output:
    // a frame that changed nothing else (the pulse) recolours just that share.
    const std::uint32_t ground_rgb = colours[ground];
    PixelRect scaled{0, 0, 0, 0};
    if (!changed.empty()) scaled = scaler.scale(rasteriser->entries(), colours, ground, changed, canvas);
    if (ground_rgb != scaled_ground_rgb) {
        scaled = scaler.recolour_ground(rasteriser->entries(), colours, ground,
                                        PixelRect{0, 0, picture_width, picture_height}, canvas);
        scaled_ground_rgb = ground_rgb;
    }
    if (locked) SDL_UnlockSurface(surface);

    if (draws_into_surface) {
        SDL_Rect area{placement.x + scaled.x, placement.y + scaled.y, scaled.width, scaled.height};
        if (!scaled.empty() && !into_surface) {
            const std::uint32_t* first =
                scaler.output() + static_cast<std::ptrdiff_t>(scaled.y) * scaler.output_width() + scaled.x;
            if (SDL_LockSurface(surface) == 0) {
                SDL_ConvertPixels(
                    area.w, area.h, SDL_PIXELFORMAT_RGB888, first, scaler.output_width() * 4, surface->format->format,
                    static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(area.y) * surface->pitch +
                        static_cast<std::ptrdiff_t>(area.x) * surface->format->BytesPerPixel,
                    surface->pitch);
                SDL_UnlockSurface(surface);
            }
        }
        if (window_stale) {
            window_stale = false;
            area = SDL_Rect{0, 0, surface->w, surface->h};
        } else if (scaled.empty()) {
            return;
        }
        if (hooks != nullptr && hooks->drawn) hooks->drawn(shown, display_frame, renderer);
        sent_bytes += static_cast<std::uint64_t>(area.w) * static_cast<std::uint64_t>(area.h) * 4U;
        SDL_UpdateWindowSurfaceRects(window, &area, 1);
        if (hooks != nullptr && hooks->shown) hooks->shown(monotonic_clock_us() - now);
        return;
    }

}

void WindowHost::State::draw_with_renderer(const Frame& shown, vga::CellRect cells, std::uint64_t display_frame,
                                           std::uint64_t now) {
    if (texture == nullptr || sharp == nullptr) return;
    for (int colour = 0; colour < 16; ++colour) {
        const int e = palette_entry_of_colour(colour);
        colours[e] = vga::rgb_word(shown.palette[e]);
    }
    // Only the cells drawn again go to the texture; the ground's colour is no pixel of it.
    if (sharp_stale) cells = vga::CellRect{0, 0, screen_columns, screen_rows};
    if (!cells.empty()) {
        const SDL_Rect area{cells.first_column * vga::cell_width_px, cells.first_row * vga::cell_height_px,
                            (cells.end_column - cells.first_column) * vga::cell_width_px,
                            (cells.end_row - cells.first_row) * vga::cell_height_px};
        constexpr int pitch = picture_width * vga::rgba_bytes_per_pixel;
        SDL_UpdateTexture(texture, &area,
                          rasteriser->pixels() + static_cast<std::ptrdiff_t>(area.y) * pitch +
                              static_cast<std::ptrdiff_t>(area.x) * vga::rgba_bytes_per_pixel,
                          pitch);
        sent_bytes += static_cast<std::uint64_t>(area.w) * static_cast<std::uint64_t>(area.h) * vga::rgba_bytes_per_pixel;
        SDL_SetRenderTarget(renderer, sharp);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        sharp_stale = false;
        window_stale = true;
    }
    const std::uint32_t ground_rgb = colours[ground];
    if (ground_rgb != drawn_ground_rgb) window_stale = true;
    if (!window_stale) return;
    window_stale = false;
    drawn_ground_rgb = ground_rgb;
    // A renderer's back buffer is undefined after a present: the window is drawn whole, black
    // around the picture, the ground's colour under it.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect target{placement.x, placement.y, placement.width, placement.height};
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(ground_rgb >> 16), static_cast<Uint8>(ground_rgb >> 8),
                           static_cast<Uint8>(ground_rgb), 255);
    SDL_RenderFillRect(renderer, &target);
    SDL_RenderCopy(renderer, sharp, nullptr, &target);
    if (hooks != nullptr && hooks->drawn) hooks->drawn(shown, display_frame, renderer);
    SDL_RenderPresent(renderer);
    if (hooks != nullptr && hooks->shown) hooks->shown(monotonic_clock_us() - now);
}

// --- events and keys -----------------------------------------------------------------------

void WindowHost::State::poll_events() {
    if (window == nullptr) return;
    if (title_restore_us != 0 && monotonic_clock_us() >= title_restore_us) {
        SDL_SetWindowTitle(window, "telvo-appgen");
        title_restore_us = 0;
    }
    if (hooks != nullptr && hooks->events && has_frame) hooks->events(frame);
    if (has_waited_event) {
        has_waited_event = false;
        handle_event(waited_event);
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle_event(event);
    translator.end_of_events();
}

void WindowHost::State::handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: return cancel();
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return cancel();
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: layout_changed = true; break;
        default: window_stale = true; break;  // exposed, shown, restored: draw again
        }
        break;
    case SDL_KEYDOWN: key_down(event.key); break;
    case SDL_TEXTINPUT: translator.text_input(event.text.text); break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: layout_changed = true; break;
    default: break;
    }
}

void WindowHost::State::key_down(const SDL_KeyboardEvent& key) {
    switch (translator.key_down(key)) {
    case KeyTranslator::HostKey::none: return;
    case KeyTranslator::HostKey::cancel: return cancel();
    case KeyTranslator::HostKey::fullscreen:
        if (key.repeat == 0) {
            const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            layout_changed = true;
        }
        return;
    case KeyTranslator::HostKey::picture:
        if (key.repeat == 0) {
            std::string error;
            if (save_screenshot(picture_rgb(), ".", error).empty()) {
                // Said where it was asked (the window) and where a record is kept (stderr), with
                // the directory by its name.
                char here[4096];
                const char* directory = ::getcwd(here, sizeof here) != nullptr ? here : "the current directory";
                std::fprintf(stderr, "telvo-appgen: the picture was not saved in %s: %s\n", directory, error.c_str());
                const std::string title = "telvo-appgen: picture not saved: " + error;
                SDL_SetWindowTitle(window, title.c_str());
                title_restore_us = monotonic_clock_us() + title_shown_us;
            }
        }
        return;
    }
}

void WindowHost::State::wait_for_events(std::uint64_t until_us) {
    if (has_waited_event) return;
    if (title_restore_us != 0 && (until_us == 0 || title_restore_us < until_us)) until_us = title_restore_us;
    const std::uint64_t now = monotonic_clock_us();
    if (until_us != 0 && now >= until_us) return;
    if (hooks != nullptr && hooks->wait) return hooks->wait(until_us);
    // SDL's wait counts milliseconds: it takes the whole ones, a precise sleep the rest.
    const std::uint64_t left_us = until_us == 0 ? 0 : until_us - now;
    if (until_us != 0 && left_us < 1000) {
        sleep_until_monotonic_us(until_us);
        return;
    }
    // The event taken is handled by the next poll_events, before those still queued.
    if (SDL_WaitEventTimeout(&waited_event, until_us == 0 ? -1 : static_cast<int>(left_us / 1000)) != 0)
        has_waited_event = true;
}

// --- the end -------------------------------------------------------------------------------

void WindowHost::State::hold(const Frame& last) {
    // Keys typed before the end are not the answer to it.
    poll_events();
    keys.clear();
    holding = true;
    present(last);
    for (;;) {
        std::uint8_t value = 0;
        if (hold_closed || keys.pop(value)) break;
        wait_for_events(next_phase_us);
        poll_events();
        present(last);
    }
    holding = false;
}

void WindowHost::State::end(int status, const Frame* last) {
    tick.quit();
    // The program's last words also reach the shell it was started from, if any.
    if (last != nullptr) {
        if (::isatty(STDOUT_FILENO) != 0) {
            RenderOptions render_options;
            render_options.colour_mode = colour_mode_from_env(std::getenv("TERM"), std::getenv("COLORTERM"));
            Renderer farewell_renderer(render_options);
            const std::string_view bytes = farewell_renderer.farewell(*last);
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            std::fflush(stdout);
        } else {
            char text[vga::plain_text_capacity];
            const std::size_t length = vga::plain_text_farewell(*last, text, sizeof text);
            std::fwrite(text, 1, length, stdout);
            std::fflush(stdout);
        }
        // The window keeps the last screen (the message, or the sign-off) until a key or its
        // close, as the PC's screen kept it.
        if (options.hold_last_screen) hold(*last);
    }
    close_window();
    if (hooks != nullptr && hooks->end) hooks->end(status);
    std::exit(status);
}

// --- Host ----------------------------------------------------------------------------------

void WindowHost::present(const Frame& frame) { state_->present(frame); }

bool WindowHost::key_available() {
    State& s = *state_;
    // On the main flow a look at the keys also takes the window's events; the tick thread only
    // reads the queue.
    if (std::this_thread::get_id() == s.main_thread) s.poll_events();
    return s.keys.available();
}

std::uint8_t WindowHost::read_key(const Frame& frame) {
    State& s = *state_;
    s.poll_events();
    present(frame);
    for (;;) {
        std::uint8_t value = 0;
        if (s.keys.pop(value)) return value;
        bool idle = false;
        const std::uint64_t wake = s.keys.idle_bound(s.next_phase_us, idle);
        if (idle) s.end(129, nullptr);
        s.wait_for_events(wake);
        s.poll_events();
        present(frame);
    }
}

std::uint64_t WindowHost::now_us() { return monotonic_clock_us(); }

void WindowHost::sleep_until_us(std::uint64_t deadline_us, const Frame& frame) {
    State& s = *state_;
    for (;;) {
        bool idle = false;
        const std::uint64_t idle_deadline = s.keys.idle_bound(deadline_us, idle);
        if (idle) s.end(129, nullptr);  // as a hang-up ends the terminal's program
        if (monotonic_clock_us() >= deadline_us) return;
        const std::uint64_t wake =
            s.next_phase_us != 0 && s.next_phase_us < idle_deadline ? s.next_phase_us : idle_deadline;
        s.wait_for_events(wake);
        s.poll_events();
        present(frame);
    }
}

void WindowHost::set_idle_limit_us(std::uint64_t limit_us) {
    state_->keys.set_idle_limit_us(limit_us);
}

void WindowHost::start_tick(TickHook hook) { state_->tick.start(hook); }

void WindowHost::stop_tick() { state_->tick.stop(); }

void WindowHost::end_process(int status, const Frame& frame) { state_->end(status, &frame); }

WindowHost* WindowHost::start(const WindowOptions& options, std::string& error) {
    static WindowHost host(options);
    std::string why;
    if (!host.open(why)) {
        error = "cannot open a window: " + why;
        return nullptr;
    }
    return &host;
}

// --- the probe -----------------------------------------------------------------------------

void WindowProbe::attach(WindowHost& host, Hooks* hooks) { host.state_->hooks = hooks; }
SDL_Window* WindowProbe::window(const WindowHost& host) { return host.state_->window; }
SDL_Renderer* WindowProbe::renderer(const WindowHost& host) { return host.state_->renderer; }
bool WindowProbe::draws_with_renderer(const WindowHost& host) { return !host.state_->draws_into_surface; }
std::uint64_t WindowProbe::sent_bytes(const WindowHost& host) { return host.state_->sent_bytes; }
bool WindowProbe::fullscreen(const WindowHost& host) {
    SDL_Window* window = host.state_->window;
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

}  // namespace telvo

