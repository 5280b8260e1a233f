// The window's benchmarks: the window host in this process, on SDL's dummy video driver with
// the software renderer, in a 960 x 720 window (the picture at 4:3), through one scripted run
// of the program: the splash and the pulsing wait, the intro and the carousel, the Artist form
// with text typed, the exit screen. Keys are pushed as SDL events by a script thread once the
// screen shows what they answer. Measured: the process's CPU in the pulsing wait, the carousel
// and the form waiting for a key (the script thread sleeps through each), the time of every
// present from the rasterising to the window's present, the allocations through operator new
// from the first picture shown to the last, and the intro's pacing from the times its frames
// were drawn. Each figure is printed beside its bound; the exit status is non-zero when one
// misses.
#include <SDL.h>
#include <sys/utsname.h>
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
#include "support/counting_allocator.hpp"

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
    } pulse, carousel, form;

    static void push_key(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&event);
    }
    static void push_text(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        SDL_PushEvent(&event);
    }
    static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // The process's CPU (every thread) over `ms` of wall time, with this thread asleep.
    static Cpu measure(int ms) {
        const std::uint64_t wall0 = monotonic_us();
        const std::uint64_t cpu0 = clock_us(CLOCK_PROCESS_CPUTIME_ID);
        pause_ms(ms);
        const std::uint64_t cpu1 = clock_us(CLOCK_PROCESS_CPUTIME_ID);
        const std::uint64_t wall1 = monotonic_us();
        return Cpu{100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0),
                   static_cast<double>(wall1 - wall0) / 1e6};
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
    }

    // A script that lost its way closes the window: the run ends as with Ctrl-C.
    static void end() {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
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

void print_machine() {
    utsname name{};
    ::uname(&name);
    std::printf("Window host on SDL %d.%d.%d, video driver \"dummy\", renderer \"software\", Linux %s\n",
                SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL, name.release);
}

int run() {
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
    SDL_GetRendererInfo(host.renderer(), &info);

    Recorder recorder;
    Script script(recorder);
    host.on_drawn = [&recorder](const Frame& frame, std::uint64_t, SDL_Renderer*) { recorder.drawn(frame); };
    host.on_shown = [&recorder](std::uint64_t took_us) { recorder.shown(took_us); };
    host.on_end = [](int status) { throw ProcessEnded{status}; };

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
    table.add("Window: rasterise + present, 99th percentile", percentile(times, 0.99), Sense::at_most, 2.0, " ms", 3);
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

}  // namespace
}  // namespace telvo::bench

int main(int argc, char**) {
    if (argc != 1) {
        std::fputs("usage: telvo_window_bench\n", stderr);
        return 2;
    }
    return telvo::bench::run();
}
