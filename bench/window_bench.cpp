// The window's benchmarks: the window host in this process through one scripted run of the
// program: the splash and the pulsing wait, the intro and the carousel, the Artist form with
// text typed, the exit screen. Keys are pushed as SDL events by a script thread once the screen
// shows what they answer.
//
// First the start: under Xvfb with no hints, exec to a mapped window (the X server's MapNotify
// on a connection of the benchmark's) of the program beside a bare SDL window of the same size
// (bench/bare_window.cpp), in alternate rounds, and the program's resident memory and threads at
// rest. `--start [OTHER]` runs this alone, with an earlier build's program beside.
//
// Then on the real paths: under Xvfb at 1920 x 1080 x 24 with Debian's Mesa and no SDL hints
// (so the path the window takes on a desktop without a GPU driver), at 960 x 720 and at the
// whole screen, and the same with SDL_RENDER_DRIVER=opengl forcing the renderer; each run in a
// child process of its own. Measured there: the CPU of the program and of the X server over 5 s
// of the pulsing wait, of the carousel and of a form waiting for a key, from both processes' CPU
// clocks (the count /proc/PID/stat gives in ticks); and the bytes of pixels handed to the
// display per pulse frame and per carousel step.
// Skipped with a message where Xvfb or Mesa's OpenGL is missing.
//
// Then on SDL's dummy video driver with the software renderer, in a 960 x 720 window: the
// process's CPU in the same three waits, the time of every present from the rasterising to the
// window's present, the allocations through operator new from the first picture shown to the
// last, and the intro's pacing from the times its frames were drawn. Each figure is printed
// beside its bound; the exit status is non-zero when one misses.
#include <SDL.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/table.hpp"
#include "console/console.hpp"
#include "driver/driver.hpp"
#include "host/headless/headless_host.hpp"
#include "host/window/window_host.hpp"
#include "host/window/window_probe.hpp"
#include "support/counting_allocator.hpp"
#include "support/pushed_events.hpp"

namespace telvo::bench {
namespace {

namespace fs = std::filesystem;

std::uint64_t clock_us(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000U + static_cast<std::uint64_t>(t.tv_nsec) / 1000U;
}
std::uint64_t monotonic_us() { return clock_us(CLOCK_MONOTONIC); }

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double position = fraction * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(position));
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}

// What the host's hooks record on the main flow, read by the script thread and at the end.
// Everything is sized before the run, so that recording allocates nothing.
struct Recorder {
    static constexpr std::size_t capacity = 1U << 18;
    std::vector<std::uint64_t> change_us = std::vector<std::uint64_t>(capacity);  // frames that changed
    std::vector<double> present_ms = std::vector<double>(capacity);  // every picture shown
    std::atomic<std::size_t> changes{0};
    std::atomic<std::size_t> presents{0};
    std::atomic<std::size_t> pulse_frames{0};  // frames that changed palette entry 0 alone
    std::vector<double> pulse_present_ms = std::vector<double>(capacity);  // the presents of those
    bool pulse_drawn = false;  // the picture being shown is such a frame
    const WindowHost* host = nullptr;
    std::uint64_t sent_before = 0;  // the host's sent bytes at the last picture shown
    std::uint64_t pulse_sent = 0;  // sent by the pulse frames, all together
    testing::AllocationCount after_first{};
    testing::AllocationCount after_last{};

    Cell cells[screen_cells] = {};
    ColourTriple palette[palette_entries] = {};
    bool has_frame = false;
    std::mutex screen_mutex;
    std::array<char, screen_cells> screen{};

    void drawn(const Frame& frame) {
        const bool same_cells = has_frame && std::memcmp(cells, frame.cells, sizeof cells) == 0;
        const bool same_palette = has_frame && std::memcmp(palette, frame.palette, sizeof palette) == 0;
        pulse_drawn = false;
        if (same_cells && same_palette) return;  // a blink or cursor phase
        const bool only_entry_0 =
            has_frame && std::memcmp(palette + 1, frame.palette + 1, sizeof palette - sizeof palette[0]) == 0;
        pulse_drawn = same_cells && only_entry_0;
        std::memcpy(cells, frame.cells, sizeof cells);
        std::memcpy(palette, frame.palette, sizeof palette);
        has_frame = true;
        const std::size_t n = changes.load();
        if (n < capacity) change_us[n] = monotonic_us();
        changes.store(n + 1);
        const std::lock_guard<std::mutex> lock(screen_mutex);
        for (int i = 0; i < screen_cells; ++i)
            screen[static_cast<std::size_t>(i)] = static_cast<char>(frame.cells[i].character);
    }

    void shown(std::uint64_t took_us) {
        const testing::AllocationCount now = testing::allocations_so_far();
        const std::size_t n = presents.load();
        if (n == 0) after_first = now;
        after_last = now;
        if (n < capacity) present_ms[n] = static_cast<double>(took_us) / 1000.0;
        const std::size_t pulses = pulse_frames.load();
        if (pulse_drawn && pulses < capacity) pulse_present_ms[pulses] = static_cast<double>(took_us) / 1000.0;
        if (pulse_drawn) pulse_frames.store(pulses + 1);
        const std::uint64_t sent = host != nullptr ? WindowProbe::sent_bytes(*host) : 0;
        if (pulse_drawn) pulse_sent += sent - sent_before;
        sent_before = sent;
        presents.store(n + 1);
    }

    bool shows(const char* text) {
        const std::lock_guard<std::mutex> lock(screen_mutex);
        return std::string_view(screen.data(), screen.size()).find(text) != std::string_view::npos;
    }
};

// The script: keys pushed from its own thread, which allocates nothing once started (SDL's
// event queue takes its memory through SDL's own allocator).
struct Script {
    explicit Script(Recorder& r) : recorder(r) {}
    Recorder& recorder;
    const char* failure = nullptr;
    std::uint64_t start_key_us = 0;
    struct Cpu {
        double percent = 0.0;
        double seconds = 0.0;
        std::uint64_t sent_bytes = 0;  // pixels handed on meanwhile
        std::size_t changes = 0;  // new frames meanwhile
        double x_server_percent = 0.0;  // the X server's share of `percent`
    } pulse, carousel, form;
    // The X server whose CPU counts with the program's (0: none, the process's alone by its
    // clock).
    pid_t x_server = 0;

    // On the dummy driver the host waits for the script's events through the script's own
    // wake-up (support/pushed_events.hpp); on a real driver through SDL's wait, as the program.
    const testing::PushedEvents* pushed = nullptr;

    void push(const SDL_Event& event) const {
        if (pushed != nullptr) return pushed->push(event);
        SDL_Event copy = event;
        SDL_PushEvent(&copy);
    }
    void push_key(SDL_Keycode key) const {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        push(event);
    }
    void push_text(const char* text) const {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        push(event);
    }
    static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // The process's CPU (every thread) over `ms` of wall time, with this thread asleep; with an
    // X server, its CPU and the process's from their CPU clocks.
    Cpu measure(int ms) {
        const std::uint64_t wall0 = monotonic_us();
        const std::uint64_t x0 = x_server == 0 ? 0 : cpu_us_of(x_server);
        const std::uint64_t cpu0 = x_server == 0 ? clock_us(CLOCK_PROCESS_CPUTIME_ID) : cpu_us_of(0) + x0;
        const std::uint64_t sent0 = WindowProbe::sent_bytes(*recorder.host);
        const std::size_t changes0 = recorder.changes.load();
        pause_ms(ms);
        const std::uint64_t x1 = x_server == 0 ? 0 : cpu_us_of(x_server);
        const std::uint64_t cpu1 = x_server == 0 ? clock_us(CLOCK_PROCESS_CPUTIME_ID) : cpu_us_of(0) + x1;
        const std::uint64_t wall1 = monotonic_us();
        const auto wall = static_cast<double>(wall1 - wall0);
        return Cpu{100.0 * static_cast<double>(cpu1 - cpu0) / wall, wall / 1e6, WindowProbe::sent_bytes(*recorder.host) - sent0,
                   recorder.changes.load() - changes0, 100.0 * static_cast<double>(x1 - x0) / wall};
    }
    // The CPU time of process `pid` (0: this one), every thread, in microseconds: the kernel's
    // count that /proc/PID/stat gives in 10 ms ticks, read through the process's CPU clock to
    // the nanosecond (a tick is 0.2 % of 5 s, too coarse for the bounds of the waits).
    static std::uint64_t cpu_us_of(pid_t pid) {
        clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
        if (pid != 0 && ::clock_getcpuclockid(pid, &clock) != 0) return 0;
        return clock_us(clock);
    }

    template <typename Condition>
    bool wait_for(Condition condition, int timeout_ms, const char* what) {
        const std::uint64_t deadline = monotonic_us() + static_cast<std::uint64_t>(timeout_ms) * 1000U;
        while (!condition()) {
            if (monotonic_us() >= deadline) {
                failure = what;
                return false;
            }
            pause_ms(10);
        }
        return true;
    }

    // The carousel runs: "Exit" on the screen and at least 20 frames in the last 2 s (it draws
    // about 13 a second; the captions before it stand still for 2 s and 1 s).
    bool carousel_running() {
        const std::size_t before = recorder.changes.load();
        pause_ms(2000);
        return recorder.shows("Exit") && recorder.changes.load() - before >= 20;
    }

    void run() {
        // The pulsing wait: frames that change palette entry 0 alone.
        if (!wait_for([&] { return recorder.pulse_frames.load() >= 20; }, 30'000, "the pulsing wait did not begin"))
            return end();
        pause_ms(500);
        pulse = measure(5000);
        start_key_us = monotonic_us();
        push_text(" ");
        if (!wait_for([&] { return carousel_running(); }, 30'000, "the carousel did not start")) return end();
        carousel = measure(5000);
        push_key(SDLK_RIGHT);
        if (!wait_for([&] { return recorder.shows("Artist"); }, 5000, "Right did not reach the Artist")) return end();
        pause_ms(800);
        push_key(SDLK_RETURN);
        pause_ms(1500);
        push_text("Ab");
        pause_ms(1000);
        form = measure(5000);
        push_key(SDLK_ESCAPE);
        pause_ms(1500);
        push_key(SDLK_LEFT);
        if (!wait_for([&] { return recorder.shows("Exit"); }, 5000, "Left did not reach Exit")) return end();
        pause_ms(800);
        push_key(SDLK_RETURN);
        pause_ms(1500);
        push_text(" ");
        // The sign-off stays on the window until a key.
        if (!wait_for([&] { return recorder.shows("Programmed by"); }, 5000, "no sign-off")) return end();
        pause_ms(300);
        push_text(" ");
    }

    // A script that lost its way closes the window: the run ends as with Ctrl-C.
    void end() const {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        push(quit);
    }
};

// The intro: the frames between the first two silences of 1.5 s after the start key (the blank
// screen before it stands 2 s, the first caption after it 2 s), as the terminal's benchmark
// takes them from the pty.
bool intro_span(const Recorder& recorder, std::uint64_t key_us, double& intro_ms, std::size_t& frames) {
    const std::size_t n = std::min(recorder.changes.load(), Recorder::capacity);
    std::size_t from = 0;
    while (from < n && recorder.change_us[from] < key_us) ++from;
    std::size_t first = 0;
    for (std::size_t i = from + 1; i < n; ++i) {
        if (recorder.change_us[i] - recorder.change_us[i - 1] < 1'500'000) continue;
        if (first == 0) {
            first = i;
            continue;
        }
        intro_ms = static_cast<double>(recorder.change_us[i - 1] - recorder.change_us[first]) / 1000.0;
        frames = i - first;
        return true;
    }
    return false;
}

// --- on the real paths, under Xvfb ---------------------------------------------------------

// What one run in a child process found, sent back whole through a pipe.
struct RealRun {
    bool ran = false;
    int status = -1;
    bool with_renderer = false;
    char renderer[64] = {};
    char failure[160] = {};
    double pulse = 0.0, carousel = 0.0, form = 0.0;
    double pulse_x = 0.0, carousel_x = 0.0, form_x = 0.0;  // the X server's shares
    double pulse_seconds = 0.0;
    double sent_per_pulse = 0.0;  // bytes per pulse frame
    double sent_per_step = 0.0;  // bytes per new frame of the carousel
    std::size_t pulse_frames = 0;
};

// Starts Xvfb at 1920 x 1080 x 24 on a display of its own; its pid (0 when it cannot start) and
// the display's name.
pid_t start_xvfb(std::string& display) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::fcntl(fds[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char text[32] = {};
    std::size_t length = 0;
    const std::uint64_t deadline = monotonic_us() + 10'000'000U;
    while (length < sizeof text - 1 && std::memchr(text, '\n', length) == nullptr && monotonic_us() < deadline) {
        const ssize_t n = ::read(fds[0], text + length, sizeof text - 1 - length);
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    if (pid < 0 || std::memchr(text, '\n', length) == nullptr) {
        if (pid > 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
        return 0;
    }
    display = ":" + std::string(text, std::strcspn(text, "\n"));
    return pid;
}

// Runs `body` in a child process, which fills `out`; false when the child did not report.
template <typename Body>
bool in_child(Body body, RealRun& out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        RealRun run;
        body(run);
        [[maybe_unused]] const ssize_t n = ::write(fds[1], &run, sizeof run);
        ::_exit(0);
    }
    ::close(fds[1]);
    RealRun got;
    std::size_t length = 0;
    while (pid > 0 && length < sizeof got) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&got) + length, sizeof got - length);
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    if (length != sizeof got) return false;
    out = got;
    return true;
}

// OpenGL's renderer string on the display, or "" where there is none.
void probe_opengl(RealRun& run) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context != nullptr) {
        using GetString = const unsigned char* (*)(unsigned);
        const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const auto* name = get_string != nullptr ? reinterpret_cast<const char*>(get_string(0x1F01)) : nullptr;
        if (name != nullptr) std::snprintf(run.renderer, sizeof run.renderer, "%s", name);
        run.ran = true;
    }
}

// The scripted run in a window of `width` x `height`, with the X server's CPU counted.
void scripted_run(int width, int height, pid_t x_server, RealRun& run) {
    const fs::path work = fs::temp_directory_path() / ("telvo-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    fs::current_path(work);
    WindowOptions options;
    options.width_px = width;
    options.height_px = height;
    WindowHost host(options);
    std::string error;
    if (!host.open(error)) {
        std::snprintf(run.failure, sizeof run.failure, "the window did not open: %s", error.c_str());
        return;
    }
    run.ran = true;
    run.with_renderer = WindowProbe::draws_with_renderer(host);
    SDL_RendererInfo info{};
    if (run.with_renderer && SDL_GetRendererInfo(WindowProbe::renderer(host), &info) == 0)
        std::snprintf(run.renderer, sizeof run.renderer, "%s", info.name);
    Recorder recorder;
    recorder.host = &host;
    Script script(recorder);
    script.x_server = x_server;
    WindowProbe::Hooks hooks;
    hooks.drawn = [&recorder](const Frame& frame, std::uint64_t, SDL_Renderer*) { recorder.drawn(frame); };
    hooks.shown = [&recorder](std::uint64_t took_us) { recorder.shown(took_us); };
    hooks.end = [](int status) { throw ProcessEnded{status}; };
    WindowProbe::attach(host, &hooks);
    std::thread script_thread([&script] { script.run(); });
    reset_program_state();
    console_init(host);
    try {
        main_routine();
    } catch (const ProcessEnded& end) {
        run.status = end.status;
    }
    script_thread.join();
    fs::remove_all(work);
    if (script.failure != nullptr) std::snprintf(run.failure, sizeof run.failure, "%s", script.failure);
    run.pulse = script.pulse.percent;
    run.pulse_seconds = script.pulse.seconds;
    run.carousel = script.carousel.percent;
    run.form = script.form.percent;
    run.pulse_x = script.pulse.x_server_percent;
    run.carousel_x = script.carousel.x_server_percent;
    run.form_x = script.form.x_server_percent;
    run.pulse_frames = std::min(recorder.pulse_frames.load(), Recorder::capacity);
    run.sent_per_pulse =
        run.pulse_frames == 0 ? 0.0 : static_cast<double>(recorder.pulse_sent) / static_cast<double>(run.pulse_frames);
    run.sent_per_step = script.carousel.changes == 0 ? 0.0
                                                     : static_cast<double>(script.carousel.sent_bytes) /
                                                           static_cast<double>(script.carousel.changes);
}

// Returns false when a bound is missed; prints a line and returns true when skipped.
bool run_real_paths() {
    for (const char* variable : {"SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION",
                                 "TELVO_WINDOW_PATH", "SDL_HINT_RENDER_DRIVER"})
        ::unsetenv(variable);
    std::string display;
    const pid_t x_server = start_xvfb(display);
    if (x_server == 0) {
        std::printf("Window on the real paths: SKIPPED: Xvfb is not installed or did not start (Debian xvfb)\n");
        return true;
    }
    const std::string previous_display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", display.c_str(), 1);
    RealRun gl;
    in_child([](RealRun& run) { probe_opengl(run); }, gl);
    bool ok = true;
    if (!gl.ran || gl.renderer[0] == '\0') {
        std::printf("Window on the real paths: SKIPPED: no OpenGL on Xvfb (Debian libgl1-mesa-dri)\n");
    } else {
        std::printf("Window on the real paths: Xvfb 1920 x 1080 x 24, OpenGL \"%s\"; each run about 35 s\n",
                    gl.renderer);
        struct Case {
            const char* what;
            int width, height;
            bool forced;
        };
        const Case cases[] = {{"960 x 720", 960, 720, false},
                              {"1920 x 1080", 1920, 1080, false},
                              {"960 x 720, SDL_RENDER_DRIVER=opengl", 960, 720, true},
                              {"1920 x 1080, SDL_RENDER_DRIVER=opengl", 1920, 1080, true}};
        Table table;
        for (const Case& c : cases) {
            if (c.forced)
                ::setenv("SDL_RENDER_DRIVER", "opengl", 1);
            else
                ::unsetenv("SDL_RENDER_DRIVER");
            RealRun run;
            const bool reported = in_child([&](RealRun& r) { scripted_run(c.width, c.height, x_server, r); }, run);
            const std::string where = std::string(c.what) + ": ";
            if (!reported || !run.ran) {
                table.note(where + "did NOT run" + (reported ? std::string(": ") + run.failure : std::string()));
                ok = false;
                continue;
            }
            const bool full = c.width == 1920;
            if (c.forced) {
                // The forced renderer is reported beside the others, not judged: on Mesa's
                // software rasteriser it is the path the window does not take.
                table.note(where + "CPU " + fixed(run.pulse, 2) + " % pulsing, " + fixed(run.carousel, 2) +
                           " % carousel, " + fixed(run.form, 2) + " % form waiting (not judged)");
            } else {
                table.add(where + "pulsing key wait", run.pulse, Sense::at_most, full ? 15.0 : 7.0, "%", 2);
                table.add(where + "carousel", run.carousel, Sense::at_most, 1.0, "%", 2);
                table.add(where + "form waiting for a key", run.form, Sense::at_most, 0.5, "%", 2);
            }
            if (run.with_renderer) table.add(where + "texture bytes per pulse frame", run.sent_per_pulse, Sense::zero, 0.0, "", 0);
            table.note(where + "Xvfb's share: " + fixed(run.pulse_x, 2) + " % pulsing, " + fixed(run.carousel_x, 2) +
                       " % carousel, " + fixed(run.form_x, 2) + " % form waiting");
            table.note(where + (run.with_renderer ? std::string("renderer \"") + run.renderer + "\"" : "framebuffer path") +
                       "; " + std::to_string(run.pulse_frames) + " pulse frames, " + fixed(run.sent_per_pulse, 0) +
                       " bytes handed on per pulse frame, " + fixed(run.sent_per_step, 0) + " per carousel step" +
                       (run.status != 0 ? "; ended with status " + std::to_string(run.status) : std::string()) +
                       (run.failure[0] != '\0' ? std::string("; FAILED: ") + run.failure : std::string()));
            if (run.failure[0] != '\0' || run.status != 0) ok = false;
        }
        table.note("CPU: the program's and Xvfb's together, each process's CPU clock (clock_getcpuclockid), over 5 s each");
        table.print();
        ok = table.all_met() && ok;
    }
    ::kill(x_server, SIGTERM);
    ::waitpid(x_server, nullptr, 0);
    ::unsetenv("SDL_RENDER_DRIVER");
    if (previous_display.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", previous_display.c_str(), 1);
    return ok;
}

// --- the start, under Xvfb ----------------------------------------------------------------

// One start of a program that opens a window: from just before its fork to the X server's word
// that a top-level window of it is mapped, seen on a connection of this process's that watches
// the root window; then, after `rest_ms`, its resident memory and threads (/proc/PID/status).
struct Start {
    bool mapped = false;
    double ms = 0.0;
    double resident_mib = 0.0;
    int threads = 0;
};

Start start_once(Display* x, const std::vector<const char*>& argv, const fs::path& directory, int rest_ms) {
    Start start;
    XSync(x, True);  // the earlier runs' notices dropped
    std::fflush(stdout);
    const std::uint64_t t0 = monotonic_us();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    if (pid < 0) return start;
    const std::uint64_t deadline = t0 + 10'000'000U;
    while (!start.mapped && monotonic_us() < deadline) {
        while (!start.mapped && XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && event.xmap.override_redirect == False) {
                start.mapped = true;
                start.ms = static_cast<double>(monotonic_us() - t0) / 1000.0;
            }
        }
        pollfd readable{ConnectionNumber(x), POLLIN, 0};
        if (!start.mapped) ::poll(&readable, 1, 10);
    }
    if (start.mapped) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rest_ms));
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) start.resident_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
            if (line.rfind("Threads:", 0) == 0) start.threads = std::atoi(line.c_str() + 8);
        }
    }
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return start;
}

// In a child process: the window host opened with no hints and its first picture shown, the
// milliseconds from before the open to the end of that present (the path's answer waited for in
// it); 0 where it did not open.
double first_picture_ms() {
    RealRun run;
    in_child(
        [](RealRun& r) {
            WindowHost host(WindowOptions{});
            const std::uint64_t t0 = monotonic_us();
            std::string error;
            if (!host.open(error)) return;
            static const Cell cells[screen_cells] = {};
            static const ColourTriple palette[palette_entries] = {};
            host.present(Frame{cells, palette, 1, 1, false});
            r.pulse = static_cast<double>(monotonic_us() - t0) / 1000.0;
            r.ran = true;
        },
        run);
    return run.ran ? run.pulse : 0.0;
}

struct Starts {
    const char* what;
    std::vector<const char*> argv;
    std::vector<double> ms, resident_mib, threads;
    int unmapped = 0;
    double median(const std::vector<double>& values) const { return percentile(values, 0.5); }
};

// The program's window (no hints: the path it chooses for itself) beside a bare SDL window of
// the same size, in alternate rounds under an Xvfb of its own; with `other` (an earlier build's
// program) measured in the same rounds and reported beside. Returns false when a bound is
// missed; prints a line and returns true when skipped.
bool run_start(const char* program, const char* other) {
    for (const char* variable : {"SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION",
                                 "TELVO_WINDOW_PATH", "WAYLAND_DISPLAY"})
        ::unsetenv(variable);
    std::string display;
    const pid_t x_server = start_xvfb(display);
    if (x_server == 0) {
        std::printf("Window start: SKIPPED: Xvfb is not installed or did not start (Debian xvfb)\n");
        return true;
    }
    const std::string previous_display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", display.c_str(), 1);
    Display* x = XOpenDisplay(display.c_str());
    const fs::path work = fs::temp_directory_path() / ("telvo-window-start-" + std::to_string(::getpid()));
    fs::create_directories(work);
    constexpr int rounds = 7;
    constexpr int rest_ms = 2500;
    std::vector<Starts> runs = {{"bare SDL window", {TELVO_BARE_WINDOW, nullptr}, {}, {}, {}, 0},
                                {"the program's window", {program, "--window", nullptr}, {}, {}, {}, 0}};
    if (other != nullptr) runs.push_back({"the other program's window", {other, "--window", nullptr}, {}, {}, {}, 0});
    bool ok = x != nullptr;
    if (x != nullptr) {
        std::printf("Window start: Xvfb 1920 x 1080 x 24, no hints; %d rounds of %zu starts, each at rest %d ms\n",
                    rounds, runs.size(), rest_ms);
        std::fflush(stdout);
        XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
        std::vector<double> first_picture;
        for (int round = 0; round < rounds; ++round) {
            if (const double ms = first_picture_ms(); ms > 0.0) first_picture.push_back(ms);
            for (Starts& run : runs) {
                const Start start = start_once(x, run.argv, work, rest_ms);
                if (!start.mapped) {
                    ++run.unmapped;
                    continue;
                }
                run.ms.push_back(start.ms);
                run.resident_mib.push_back(start.resident_mib);
                run.threads.push_back(start.threads);
            }
        }
        XCloseDisplay(x);
        const Starts& bare = runs[0];
        const Starts& window = runs[1];
        Table table;
        const double ratio = bare.ms.empty() || window.ms.empty() ? 99.0 : window.median(window.ms) / bare.median(bare.ms);
        table.add("Window start: exec to a mapped window / a bare SDL window's", ratio, Sense::at_most, 1.3, "x", 3);
        table.add("Window at rest: resident memory", window.median(window.resident_mib), Sense::at_most, 32.0, " MiB", 1);
        table.add("Window at rest: threads", window.median(window.threads), Sense::at_most, 6.0, "", 0);
        // Well inside the 3 s the host waits for the path's answer at most.
        table.add("Window start: open to the first picture shown, worst",
                  first_picture.size() == rounds ? percentile(first_picture, 1.0) : 9999.0, Sense::at_most, 1000.0,
                  " ms", 1);
        for (const Starts& run : runs) {
            if (run.ms.empty()) {
                table.note(std::string(run.what) + ": NOT mapped in any round");
                ok = false;
                continue;
            }
            table.note(std::string(run.what) + ": exec to mapped " + fixed(run.median(run.ms), 1) + " ms (" +
                       fixed(percentile(run.ms, 0.0), 1) + "-" + fixed(percentile(run.ms, 1.0), 1) + "), resident " +
                       fixed(run.median(run.resident_mib), 1) + " MiB, " + fixed(run.median(run.threads), 0) +
                       " threads" + (run.unmapped != 0 ? ", " + std::to_string(run.unmapped) + " NOT mapped" : ""));
            if (run.unmapped != 0) ok = false;
        }
        table.note("the host in a child of the benchmark's: open to the first picture shown " +
                   fixed(percentile(first_picture, 0.5), 1) + " ms median (" + fixed(percentile(first_picture, 0.0), 1) +
                   "-" + fixed(percentile(first_picture, 1.0), 1) + ")");
        table.note("medians of " + std::to_string(rounds) + " rounds (lowest-highest); the program: " + program +
                   (other != nullptr ? std::string("; the other: ") + other : std::string()));
        table.print();
        ok = table.all_met() && ok;
    } else {
        std::printf("Window start: FAILED: no connection to Xvfb on %s\n", display.c_str());
    }
    fs::remove_all(work);
    ::kill(x_server, SIGTERM);
    ::waitpid(x_server, nullptr, 0);
    if (previous_display.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", previous_display.c_str(), 1);
    return ok;
}

// --- on the dummy driver ------------------------------------------------------------------

void print_machine() {
    utsname name{};
    ::uname(&name);
    std::printf("Window host on SDL %d.%d.%d, video driver \"dummy\", renderer \"software\", Linux %s\n",
                SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL, name.release);
}

int run_dummy() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    print_machine();
    std::printf("Window: one scripted run at 960 x 720, the picture at 4:3 (about 35 s)\n");
    std::fflush(stdout);

    const fs::path work = fs::temp_directory_path() / ("telvo-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path previous = fs::current_path();
    fs::current_path(work);

    WindowOptions options;
    options.aspect = Aspect::four_thirds;
    options.width_px = 960;
    options.height_px = 720;
    WindowHost host(options);
    std::string error;
    if (!host.open(error)) {
        std::fprintf(stderr, "window bench: SDL's dummy video driver cannot open a window: %s\n", error.c_str());
        fs::current_path(previous);
        fs::remove_all(work);
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(WindowProbe::renderer(host), &info);

    Recorder recorder;
    recorder.host = &host;
    Script script(recorder);
    const testing::PushedEvents pushed;
    script.pushed = &pushed;
    WindowProbe::Hooks hooks;
    hooks.drawn = [&recorder](const Frame& frame, std::uint64_t, SDL_Renderer*) { recorder.drawn(frame); };
    hooks.shown = [&recorder](std::uint64_t took_us) { recorder.shown(took_us); };
    hooks.end = [](int status) { throw ProcessEnded{status}; };
    hooks.wait = [&pushed](std::uint64_t until_us) { pushed.wait(until_us); };
    WindowProbe::attach(host, &hooks);

    std::thread script_thread([&script] { script.run(); });
    int status = -1;
    reset_program_state();
    console_init(host);
    try {
        main_routine();
    } catch (const ProcessEnded& end) {
        status = end.status;
    }
    script_thread.join();
    fs::current_path(previous);
    fs::remove_all(work);

    Table table;
    table.add("Window CPU: pulsing key wait", script.pulse.percent, Sense::at_most, 3.0, "%", 3);
    table.add("Window CPU: carousel", script.carousel.percent, Sense::at_most, 0.5, "%", 3);
    table.add("Window CPU: form waiting for a key", script.form.percent, Sense::at_most, 0.1, "%", 3);
    const std::size_t presents = std::min(recorder.presents.load(), Recorder::capacity);
    const std::vector<double> times(recorder.present_ms.begin(),
                                    recorder.present_ms.begin() + static_cast<std::ptrdiff_t>(presents));
    table.add("Window: rasterise + present, 99th percentile", percentile(times, 0.99), Sense::at_most, 4.0, " ms", 3);
    table.add("Window memory: allocations after the first frame",
              static_cast<double>(recorder.after_last.calls - recorder.after_first.calls), Sense::zero, 0.0, "", 0);
    double intro_ms = 0.0;
    std::size_t intro_frames = 0;
    const bool intro_seen = intro_span(recorder, script.start_key_us, intro_ms, intro_frames);
    table.add("Window pacing: intro / 1,780 ms", intro_seen ? intro_ms / 1780.0 : 99.0, Sense::at_most, 1.01, "x", 4);

    table.note(std::string("renderer \"") + info.name +
               "\"; CPU by CLOCK_PROCESS_CPUTIME_ID (every thread of this process) over " +
               fixed(script.pulse.seconds, 1) + " s, " + fixed(script.carousel.seconds, 1) + " s and " +
               fixed(script.form.seconds, 1) + " s, the script thread asleep");
    table.note(std::to_string(presents) + " pictures shown, " + std::to_string(recorder.changes.load()) +
               " of them new frames (the rest blink and cursor phases); present median " +
               fixed(percentile(times, 0.5), 3) + " ms, worst " +
               fixed(times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), 3) + " ms");
    const std::size_t pulses = std::min(recorder.pulse_frames.load(), Recorder::capacity);
    const std::vector<double> pulse_times(recorder.pulse_present_ms.begin(),
                                          recorder.pulse_present_ms.begin() + static_cast<std::ptrdiff_t>(pulses));
    table.note(std::to_string(pulses) + " pulse frames (entry 0 alone changed): present median " +
               fixed(percentile(pulse_times, 0.5), 3) + " ms, each after about 14 ms of sleep");
    table.note("allocations counted through operator new from the first picture shown to the last (" +
               std::to_string(recorder.after_last.bytes - recorder.after_first.bytes) +
               " bytes); SDL's own malloc is not counted");
    table.note(intro_seen ? "intro: " + fixed(intro_ms, 2) + " ms over " + std::to_string(intro_frames) + " frames"
                          : std::string("intro: NOT seen"));
    bool ok = table.all_met();
    if (script.failure != nullptr) {
        table.note(std::string("the script FAILED: ") + script.failure);
        ok = false;
    } else if (status != 0) {
        table.note("the run did NOT end with status 0 (" + std::to_string(status) + ")");
        ok = false;
    }
    table.print();
    return ok ? 0 : 3;
}

int run() {
    const bool start_ok = run_start(TELVO_APPGEN, nullptr);
    std::printf("\n");
    const bool real_ok = run_real_paths() && start_ok;
    std::printf("\n");
    const int dummy_status = run_dummy();
    return real_ok ? dummy_status : 3;
}

}  // namespace
}  // namespace telvo::bench

// With --start, the start alone, and with a program named after it (an earlier build's
// telvo-appgen, say) that one measured in the same rounds.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--start") == 0 && argc <= 3)
        return telvo::bench::run_start(TELVO_APPGEN, argc == 3 ? argv[2] : nullptr) ? 0 : 3;
    if (argc != 1) {
        std::fputs("usage: telvo_window_bench [--start [OTHER-TELVO-APPGEN]]\n", stderr);
        return 2;
    }
    return telvo::bench::run();
}
