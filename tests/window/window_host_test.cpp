// The window host on SDL's dummy video driver with the software renderer: no display needed.
// Whole runs of the program with keys pushed as SDL events, every drawn picture read back from
// the renderer and compared with the rasteriser's image of the same frame; the key mapping; the
// window's close; the application file against the headless host's for the same keys.
#include "host/window/window_host.hpp"
#include "host/window/screenshot.hpp"
#include "host/window/window_probe.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "console/keys.hpp"
#include "assets/forms.hpp"
#include "driver/driver.hpp"
#include "forms/forms.hpp"
#include "host/headless/headless_host.hpp"
#include "host/vga/rasteriser.hpp"
#include "support/pc_keys.hpp"
#include "support/pushed_events.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

namespace fs = std::filesystem;

// One input as SDL delivers it: a key press with its modifiers, or typed text.
struct Input {
    SDL_Keycode key = SDLK_UNKNOWN;
    Uint16 mod = KMOD_NONE;
    const char* text = nullptr;
    bool quit = false;  // the window manager's close
};
Input key(SDL_Keycode k, Uint16 mod = KMOD_NONE) { return Input{k, mod, nullptr}; }
Input text(const char* t) { return Input{SDLK_UNKNOWN, KMOD_NONE, t}; }

// Every event a test pushes goes through here, from any thread: the host's wait wakes for it.
const testing::PushedEvents& pushed_events() {
    static const testing::PushedEvents events;
    return events;
}
void push(const SDL_Event& event) { pushed_events().push(event); }

void push(const Input& input) {
    SDL_Event event{};
    if (input.quit) {
        event.type = SDL_QUIT;
    } else if (input.text != nullptr) {
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, input.text, sizeof event.text.text - 1);
    } else {
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = input.key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(input.key);
        event.key.keysym.mod = input.mod;
    }
    push(event);
}

std::string screen_text(const Frame& frame) {
    std::string text;
    for (int i = 0; i < screen_cells; ++i) text += static_cast<char>(frame.cells[i].character);
    return text;
}

bool dummy_driver_ready() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    return true;
}

// A window host at 720 x 400 with square pixels: the picture at 1x, pixel for pixel.
struct WindowFixture : ::testing::Test {
    void SetUp() override {
        dummy_driver_ready();
        WindowOptions options;
        options.aspect = Aspect::square;
        options.width_px = vga::image_width_px;
        options.height_px = vga::image_height_px;
        host = std::make_unique<WindowHost>(options);
        std::string error;
        if (!host->open(error)) GTEST_SKIP() << "SDL's dummy video driver cannot open a window: " << error;
        hooks.end = [](int status) { throw ProcessEnded{status}; };
        hooks.wait = [](std::uint64_t until_us) { pushed_events().wait(until_us); };
        WindowProbe::attach(*host, &hooks);
        // A script looks at the screen each time the host takes events: a user event every
        // 20 ms makes sure it does, also while the program waits for a key with nothing on the
        // screen changing.
        SDL_InitSubSystem(SDL_INIT_TIMER);
        timer = SDL_AddTimer(20, nudge, nullptr);
        directory = fs::temp_directory_path() / ("telvo-window-test-" + std::to_string(::getpid()));
        fs::remove_all(directory);
        fs::create_directories(directory);
        previous = fs::current_path();
        fs::current_path(directory);
    }
    void TearDown() override {
        if (timer != 0) SDL_RemoveTimer(timer);
        timer = 0;
        if (!previous.empty()) fs::current_path(previous);
        if (!directory.empty()) fs::remove_all(directory);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
        return names;
    }
    static Uint32 nudge(Uint32 interval, void*) {
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        push(event);
        return interval;
    }
    SDL_TimerID timer = 0;
    WindowProbe::Hooks hooks;
    std::unique_ptr<WindowHost> host;
    fs::path directory;
    fs::path previous;
};

// --- keys ------------------------------------------------------------------------------------

using WindowKeys = WindowFixture;

TEST_F(WindowKeys, EachInputGivesTheValuesTheTerminalGives) {
    static const Cell cells[screen_cells] = {};
    static const ColourTriple palette[palette_entries] = {};
    const Frame frame{cells, palette, 1, 1, false};
    using keys::Key;
    using keys::Modifier;
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        std::vector<std::uint8_t> values;
    };
    const std::vector<Case> cases = {
        {"UTF-8 text to code page 437", {text("\xC3\xA9\xC2\xA3\xC2\xBD\xC3\xB1")}, {130, 156, 171, 164}},
        {"text with no code page 437 character is dropped", {text("\xE2\x82\xAC"), text("A")}, {'A'}},
        {"F11", {key(SDLK_F11)}, {0, keys::scan_f11}},
        {"Shift-Tab", {key(SDLK_TAB, KMOD_LSHIFT)}, {0, keys::scan_shift_tab}},
        {"Tab", {key(SDLK_TAB)}, {keys::tab}},
        {"Ctrl-A", {key(SDLK_a, KMOD_LCTRL)}, {1}},
        {"Ctrl-Z", {key(SDLK_z, KMOD_RCTRL)}, {26}},
        {"Enter and keypad Enter", {key(SDLK_RETURN), key(SDLK_KP_ENTER)}, {13, 13}},
        {"Backspace, Escape", {key(SDLK_BACKSPACE), key(SDLK_ESCAPE)}, {8, 27}},
        {"arrows", {key(SDLK_LEFT), key(SDLK_RIGHT)}, {0, keys::scan_left, 0, keys::scan_right}},
        {"Ctrl-Left, Alt-Up",
         {key(SDLK_LEFT, KMOD_LCTRL), key(SDLK_UP, KMOD_LALT)},
         {0, keys::scan_code(Key::left, Modifier::ctrl), 0, keys::scan_code(Key::up, Modifier::alt)}},
        {"Ctrl-F1, Shift-F12",
         {key(SDLK_F1, KMOD_LCTRL), key(SDLK_F12, KMOD_LSHIFT)},
         {0, keys::scan_code(Key::f1, Modifier::ctrl), 0, keys::scan_code(Key::f12, Modifier::shift)}},
        {"Alt-X, Alt-1",
         {key(SDLK_x, KMOD_LALT), key(SDLK_1, KMOD_LALT)},
         {0, keys::alt_scan_code('x'), 0, keys::alt_scan_code('1')}},
        {"Home, End, Delete, Insert, PgUp, PgDn",
         {key(SDLK_HOME), key(SDLK_END), key(SDLK_DELETE), key(SDLK_INSERT), key(SDLK_PAGEUP), key(SDLK_PAGEDOWN)},
         {0, keys::scan_home, 0, keys::scan_end, 0, keys::scan_delete, 0, keys::scan_insert, 0, keys::scan_page_up, 0,
          keys::scan_page_down}},
        {"keypad arrows without Num Lock", {key(SDLK_KP_8)}, {0, keys::scan_up}},
        {"Ctrl-F5 is the host's own (a picture), then a key", {key(SDLK_F5, KMOD_LCTRL), key(SDLK_F5)}, {0, 63}},
        {"AltGr (the right Alt) with a key that types: the text alone", {key(SDLK_q, KMOD_RALT), text("@")}, {'@'}},
        {"the right Alt with a key that types nothing: Alt+Q, then Alt+A",
         {key(SDLK_q, KMOD_RALT), key(SDLK_a, KMOD_RALT)},
         {0, keys::alt_scan_code('q'), 0, keys::alt_scan_code('a')}},
    };
    for (const Case& c : cases) {
        for (const Input& input : c.inputs) push(input);
        std::vector<std::uint8_t> got;
        for (std::size_t i = 0; i < c.values.size(); ++i) got.push_back(host->read_key(frame));
        EXPECT_EQ(got, c.values) << c.what;
        host->present(frame);
        EXPECT_FALSE(host->key_available()) << c.what << ": more values than expected";
    }
    // Ctrl-F5 saved the picture, once.
    EXPECT_EQ(files(), std::vector<std::string>{"telvo-appgen-0001.png"});
}

// The keys of the PC key table (tests/support/pc_keys.tsv) on a US keyboard, by KeyboardEvent.code:
// SDL's key, and the character the key types unshifted and shifted (0: none).
struct UsKey {
    const char* code;
    SDL_Keycode sym;
    char plain;
    char shifted;
};
constexpr UsKey us_keys[] = {
    {"Enter", SDLK_RETURN, 0, 0},        {"Backspace", SDLK_BACKSPACE, 0, 0}, {"Tab", SDLK_TAB, 0, 0},
    {"Escape", SDLK_ESCAPE, 0, 0},       {"KeyA", SDLK_a, 'a', 'A'},          {"Digit1", SDLK_1, '1', '!'},
    {"Digit6", SDLK_6, '6', '^'},        {"Minus", SDLK_MINUS, '-', '_'},     {"BracketLeft", SDLK_LEFTBRACKET, '[', '{'},
    {"Backslash", SDLK_BACKSLASH, '\\', '|'}, {"BracketRight", SDLK_RIGHTBRACKET, ']', '}'},
    {"F1", SDLK_F1, 0, 0},               {"F4", SDLK_F4, 0, 0},               {"F12", SDLK_F12, 0, 0},
    {"ArrowLeft", SDLK_LEFT, 0, 0},      {"Delete", SDLK_DELETE, 0, 0},
};

// Every row of the PC key table as SDL gives it: the key press with its modifiers held (SDL's
// modifier state set as a keyboard sets it), and the character the key types as text input
// whatever the modifiers, so that the host must itself drop the text of a combination.
TEST_F(WindowKeys, EveryRowOfThePcKeyTableGivesThePcsValues) {
    static const Cell cells[screen_cells] = {};
    static const ColourTriple palette[palette_entries] = {};
    const Frame frame{cells, palette, 1, 1, false};
    std::string error;
    const std::vector<test::PcKeyCase> cases = test::pc_key_cases(error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(cases.empty());
    host->present(frame);
    for (const test::PcKeyCase& c : cases) {
        const UsKey* us = nullptr;
        for (const UsKey& k : us_keys)
            if (c.key == k.code) us = &k;
        ASSERT_NE(us, nullptr) << c.name << ": no SDL key for " << c.key << " in this test";
        const Uint16 mod = static_cast<Uint16>((c.shift ? KMOD_LSHIFT : 0) | (c.ctrl ? KMOD_LCTRL : 0) |
                                               (c.alt ? KMOD_LALT : 0));
        SDL_SetModState(static_cast<SDL_Keymod>(mod));
        push(key(us->sym, mod));
        const char typed[2] = {c.shift ? us->shifted : us->plain, 0};
        if (typed[0] != 0) push(text(typed));
        const bool was_full = WindowProbe::fullscreen(*host);
        std::vector<std::uint8_t> got;
        while (got.size() < 4 && host->key_available()) got.push_back(host->read_key(frame));
        SDL_SetModState(KMOD_NONE);
        if (c.window_keeps) {
            EXPECT_TRUE(got.empty()) << c.name << ": the window's own key was passed on";
            EXPECT_NE(WindowProbe::fullscreen(*host), was_full) << c.name;
            push(key(us->sym, mod));  // back as it was
            host->key_available();
            continue;
        }
        EXPECT_EQ(got, c.values) << c.name;
    }
}

// Text input reads UTF-8 strictly: only the shortest form of a character is one, and a broken
// sequence loses nothing after it.
TEST_F(WindowKeys, TextInputTakesOnlyWellFormedUtf8) {
    static const Cell cells[screen_cells] = {};
    static const ColourTriple palette[palette_entries] = {};
    const Frame frame{cells, palette, 1, 1, false};
    struct Case {
        const char* what;
        const char* bytes;
        std::vector<std::uint8_t> values;
    };
    const Case cases[] = {
        {"overlong A (C1 81) and overlong e-acute (E0 83 A9)", "\xC1\x81\xE0\x83\xA9" "b", {'b'}},
        {"overlong slash in four bytes", "\xF0\x80\x80\xAF" "c", {'c'}},
        {"a surrogate", "\xED\xA0\x80" "d", {'d'}},
        {"a broken e-acute, then e-acute", "\xC3" "\xC3\xA9", {130}},
        {"a stray continuation byte", "\xA9" "e", {'e'}},
    };
    host->present(frame);
    for (const Case& c : cases) {
        push(text(c.bytes));
        std::vector<std::uint8_t> got;
        while (got.size() < 8 && host->key_available()) got.push_back(host->read_key(frame));
        EXPECT_EQ(got, c.values) << c.what;
    }
}

// The window ticks on the hosts' one tick thread (tests/terminal/tick_schedule_test.cpp has its
// times): the hook runs on another thread while the tick is on, never after stop_tick returns,
// and again after a new start_tick.
std::atomic<int> window_ticks{0};
std::atomic<bool> tick_on_main_flow{false};
std::thread::id window_main_flow;
void count_window_tick() {
    if (std::this_thread::get_id() == window_main_flow) tick_on_main_flow = true;
    ++window_ticks;
}

TEST_F(WindowKeys, TheTickCallsTheHookUntilStoppedAndAgainOnceStarted) {
    static const Cell cells[screen_cells] = {};
    static const ColourTriple palette[palette_entries] = {};
    const Frame frame{cells, palette, 1, 1, false};
    window_main_flow = std::this_thread::get_id();
    window_ticks = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const int before = window_ticks.load();
        host->start_tick(count_window_tick);
        // A tick every 54.9 ms: three at least in 250 ms.
        host->sleep_until_us(host->now_us() + 250'000, frame);
        host->stop_tick();
        const int stopped = window_ticks.load();
        EXPECT_GE(stopped - before, 3);
        host->sleep_until_us(host->now_us() + 150'000, frame);
        EXPECT_EQ(window_ticks.load(), stopped) << "a tick after stop_tick";
    }
    EXPECT_FALSE(tick_on_main_flow.load());
}

// --- Ctrl-F5's pictures -----------------------------------------------------------------------

using WindowPictures = WindowFixture;

std::string file_text(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Links planted where a picture goes (the first number, the name the temporary file once had)
// are neither followed nor replaced: the picture takes the next free number, the file they
// point at is untouched, and nothing hidden is left.
TEST_F(WindowPictures, PlantedLinksAreNeitherFollowedNorReplaced) {
    const fs::path victim = fs::path(directory.string() + "-victim");
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, directory / "telvo-appgen-0001.png");
    fs::create_symlink(victim, directory / (".telvo-appgen-picture-" + std::to_string(::getpid()) + ".tmp"));
    const std::vector<std::uint8_t> rgb(vga::image_bytes, 0x55);
    std::string error;
    const std::string name = save_screenshot(rgb.data(), directory.string(), error);
    EXPECT_EQ(name, (directory / "telvo-appgen-0002.png").string()) << error;
    EXPECT_EQ(file_text(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(directory / "telvo-appgen-0001.png"));
    EXPECT_EQ(file_text(directory / "telvo-appgen-0002.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
    std::vector<std::string> names = files();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".telvo-appgen-picture-" + std::to_string(::getpid()) + ".tmp",
                                               "telvo-appgen-0001.png", "telvo-appgen-0002.png"}));
    fs::remove(victim);
}

// A picture that cannot be saved leaves nothing behind and says why.
TEST_F(WindowPictures, AFailedPictureLeavesNothingAndSaysWhy) {
    const std::vector<std::uint8_t> rgb(vga::image_bytes, 0x55);
    struct Case {
        const char* what;
        std::string directory;
        const char* reason;
    };
    fs::create_directory(directory / "full");
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "telvo-appgen-%04d.png", n);
        std::ofstream(directory / "full" / name);
    }
    std::vector<Case> cases = {
        {"a directory that is not there", (directory / "gone").string(), "No such file or directory"},
        {"every number taken", (directory / "full").string(), "are all taken"},
    };
    // As root a mode keeps no one out.
    if (::geteuid() != 0) {
        fs::create_directory(directory / "locked");
        fs::permissions(directory / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"a directory the user may not write", (directory / "locked").string(), "Permission denied"});
    }
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(save_screenshot(rgb.data(), c.directory, error), "") << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        std::size_t hidden = 0;
        if (fs::exists(c.directory))
            for (const auto& entry : fs::directory_iterator(c.directory))
                hidden += entry.path().filename().string()[0] == '.' ? 1U : 0U;
        EXPECT_EQ(hidden, 0U) << c.what;
    }
    if (fs::exists(directory / "locked")) fs::permissions(directory / "locked", fs::perms::owner_all);
}

// In the window, Ctrl-F5 into a current directory that cannot be written says so on stderr and in
// the title, which goes back to the program's name a few seconds later. A directory the user may
// not write keeps root out by its mode only when not root; /sys takes no new file from anyone.
TEST_F(WindowPictures, CtrlF5ThatFailsSaysSoOnStderrAndInTheTitle) {
    static const Cell cells[screen_cells] = {};
    static const ColourTriple palette[palette_entries] = {};
    const Frame frame{cells, palette, 1, 1, false};
    fs::path locked = "/sys";
    if (::geteuid() != 0) {
        locked = directory / "locked";
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    fs::current_path(locked);
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    ::testing::internal::CaptureStderr();
    push(key(SDLK_F5, KMOD_LCTRL));
    host->key_available();
    const std::string said = ::testing::internal::GetCapturedStderr();
    fs::current_path(directory);
    if (locked != "/sys") fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(said, "telvo-appgen: the picture was not saved in " + locked.string() + ": Permission denied\n");
    EXPECT_NE(std::string(SDL_GetWindowTitle(window)).find("picture not saved: Permission denied"), std::string::npos)
        << SDL_GetWindowTitle(window);
    host->sleep_until_us(host->now_us() + 2'000'000, frame);
    EXPECT_STRNE(SDL_GetWindowTitle(window), "telvo-appgen") << "the failure went from the title too soon";
    host->sleep_until_us(host->now_us() + 3'000'000, frame);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "telvo-appgen");
}

// Drawing draws: a present takes none of the window's events (a key, Alt-Enter, the close stay
// queued); the waits take them, and the close ends the program there, through the end.
TEST_F(WindowKeys, APresentTakesNoEventsAndTheWaitsTakeThemAll) {
    static const Cell cells[screen_cells] = {};
    static const ColourTriple palette[palette_entries] = {};
    const Frame frame{cells, palette, 1, 1, false};
    push(key(SDLK_RETURN, KMOD_LALT));
    push(key(SDLK_a, KMOD_LCTRL));
    for (int i = 0; i < 3; ++i) host->present(frame);
    EXPECT_FALSE(WindowProbe::fullscreen(*host)) << "a present took Alt-Enter";
    EXPECT_TRUE(host->key_available());
    EXPECT_TRUE(WindowProbe::fullscreen(*host));
    EXPECT_EQ(host->read_key(frame), 1);
    push(key(SDLK_RETURN, KMOD_RALT));
    EXPECT_FALSE(host->key_available()) << "Alt-Enter was passed on";
    EXPECT_FALSE(WindowProbe::fullscreen(*host));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    int status = -1;
    ::testing::internal::CaptureStdout();
    try {
        host->present(frame);
        status = 0;  // the present did not end the program
        host->sleep_until_us(host->now_us() + 2'000'000, frame);
    } catch (const ProcessEnded& end) {
        EXPECT_EQ(status, 0) << "the present ended the program";
        status = end.status;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 130);
}

// Events pushed from another thread while the host waits with nothing else to wake it (no
// nudge, nothing blinking), through SDL's own wait as the program has it (the test's wake-up
// taken away): each must end the wait, and the event the wait took is the next one handled. A
// lost wake-up hangs read_key; the watchdog fails the test instead.
TEST_F(WindowKeys, KeysPushedFromAnotherThreadEachEndTheWait) {
    SDL_RemoveTimer(timer);
    timer = 0;
    hooks.wait = nullptr;
    static const Cell cells[screen_cells] = {};
    static const ColourTriple palette[palette_entries] = {};
    const Frame frame{cells, palette, 1, 1, false};
    constexpr int presses = 3000;
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int last = -1, still = 0; !done; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
            const int now = taken;
            still = now == last ? still + 1 : 0;
            last = now;
            if (still == 50) {
                std::fprintf(stderr, "the wait missed a key: %d of %d taken, none for 5 s\n", now, presses);
                std::_Exit(1);
            }
        }
    });
    std::thread pusher([&] {
        for (int i = 0; i < presses; ++i) {
            // Each press once the previous one is taken, so that the host is waiting for it.
            while (taken < i) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(i % 50));
            push(key(SDLK_a, KMOD_LCTRL));
        }
    });
    for (int i = 0; i < presses; ++i) {
        EXPECT_EQ(host->read_key(frame), 1);
        ++taken;
    }
    pusher.join();
    done = true;
    watchdog.join();
}

// --- whole runs ------------------------------------------------------------------------------

// A script of inputs, each given once the screen has shown `after_text` for `after_ms` and
// changed `after_changes` times since it first showed it. The program takes keys only at its
// own moments (the start-up empties the queue once the carousel's caption has stood a second),
// so keys wait for what the screen shows, never for a time alone: the screens are those the
// host was handed to show, however slowly the build runs.
struct Step {
    const char* after_text;
    int after_ms;
    std::vector<Input> inputs;
    int after_changes = 0;
};

struct ScriptedRun {
    explicit ScriptedRun(std::vector<Step> script) : steps(std::move(script)) {}
    std::vector<Step> steps;
    std::size_t next = 0;
    std::uint64_t seen_us = 0;  // when the next step's text was first seen
    std::string seen_screen;  // the screen when last looked at, and changes since the text
    int changes = 0;
    // Pictures compared, by the step the script was at, and how many pixels differed.
    std::vector<int> compared;
    long differing_pixels = 0;
    bool typed_text_compared = false;

    void on_events(const Frame& frame) {
        if (next >= steps.size()) return;
        const Step& step = steps[next];
        const std::uint64_t now = SDL_GetTicks64() * 1000;
        std::string screen = screen_text(frame);
        if (step.after_text != nullptr && screen.find(step.after_text) == std::string::npos) {
            seen_us = 0;
            return;
        }
        if (seen_us == 0) {
            seen_us = now;
            changes = 0;
        } else if (screen != seen_screen) {
            ++changes;
        }
        seen_screen = std::move(screen);
        if (now - seen_us < static_cast<std::uint64_t>(step.after_ms) * 1000 || changes < step.after_changes) return;
        for (const Input& input : step.inputs) push(input);
        ++next;
        seen_us = 0;
    }

    void on_drawn(const Frame& frame, std::uint64_t display_frame, SDL_Renderer* renderer) {
        static std::vector<std::uint8_t> read_back(vga::image_bytes);
        static const auto reference = std::make_unique<vga::Rasteriser>();
        const SDL_Rect whole{0, 0, vga::image_width_px, vga::image_height_px};
        ASSERT_EQ(
            SDL_RenderReadPixels(renderer, &whole, SDL_PIXELFORMAT_RGB24, read_back.data(), vga::image_pitch_bytes), 0);
        reference->invalidate();
        reference->rasterise(frame, display_frame);
        long differing = 0;
        if (std::memcmp(read_back.data(), reference->pixels(), vga::image_bytes) != 0)
            for (int p = 0; p < vga::image_width_px * vga::image_height_px; ++p)
                if (std::memcmp(read_back.data() + p * 3, reference->pixels() + p * 3, 3) != 0) ++differing;
        differing_pixels += differing;
        if (compared.size() <= next) compared.resize(next + 1, 0);
        ++compared[next];
        if (screen_text(frame).find("\x82\x9C\xAB\xA4") != std::string::npos) typed_text_compared = true;
    }
};

// Right to the Artist, its form, "Ab" and four accented characters in the first field, the
// rest left empty, saved; Left back to Exit and out through the exit screen.
const std::vector<Step> artist_run = {
    {nullptr, 2000, {text(" ")}},  // the splash, then the start-up key wait
    {"Exit", 0, {key(SDLK_RIGHT)}, 2},  // the carousel on Exit, its ticker moving
    {"Artist", 800, {key(SDLK_RETURN)}},  // opens the Artist form
    {nullptr, 1500, {text("Ab"), text("\xC3\xA9\xC2\xA3\xC2\xBD\xC3\xB1")}},
    {"\x82\x9C\xAB\xA4", 300, {}},  // the typed text on the screen
    {nullptr, 0, std::vector<Input>(60, key(SDLK_RETURN))},  // through the fields to the prompt
    {"Save this application?", 300, {text("y")}},  // saved
    {nullptr, 1500, {key(SDLK_LEFT)}},  // back to Exit
    {"Exit", 800, {key(SDLK_RETURN)}},  // the exit screen
    {nullptr, 1500, {text(" ")}},  // ends it
    {"Programmed by Sir Quimby", 500, {text(" ")}},  // the sign-off, kept on the window until a key
};

// Whole runs take real seconds.
using WindowRun = WindowFixture;

TEST_F(WindowRun, AWholeRunShowsEveryPictureAsTheRasteriserDrawsItAndSavesTheTerminalsFile) {
    ScriptedRun script(artist_run);
    hooks.events = [&](const Frame& f) { script.on_events(f); };
    hooks.drawn = [&](const Frame& f, std::uint64_t d, SDL_Renderer* r) { script.on_drawn(f, d, r); };
    reset_program_state();
    console_init(*host);
    int status = -1;
    ::testing::internal::CaptureStdout();
    try {
        main_routine();
    } catch (const ProcessEnded& end) {
        status = end.status;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(script.next, script.steps.size()) << "the run ended before its script";
    EXPECT_NE(out.find("Programmed by Sir Quimby"), std::string::npos) << out;
    EXPECT_EQ(script.differing_pixels, 0);
    EXPECT_TRUE(script.typed_text_compared);
    // Pictures were compared at the splash (step 0), the carousel (1, 2), the form (3-6), the
    // exit screen (9) and the sign-off held (10).
    ASSERT_GE(script.compared.size(), script.steps.size());
    for (const std::size_t step : {0U, 1U, 2U, 4U, 9U, 10U}) EXPECT_GT(script.compared[step], 0) << "step " << step;

    // The same keys on the headless host write the same bytes under the same name.
    const std::vector<std::string> written = files();
    ASSERT_EQ(written.size(), 1U);
    std::ifstream in(directory / written[0], std::ios::binary);
    const std::vector<std::uint8_t> window_bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    HeadlessHost headless;
    headless.keep_files_in_memory(true);
    testing::script_start_up(headless);
    std::uint64_t t = testing::carousel_us;
    headless.extended_key(keys::scan_right, t);
    headless.keys("\r", t + 500'000);
    headless.keys("Ab\x82\x9C\xAB\xA4", t + 1'000'000);
    for (int field = 0; field < 60; ++field) headless.keys("\r", t + 1'000'000);
    headless.keys("y", t + 1'000'000);
    t += 3'000'000;
    headless.extended_key(keys::scan_left, t);
    headless.keys("\r", t + 1'000'000);
    headless.keys(" ", t + 2'000'000);
    const testing::RunResult result = testing::run_program(headless);
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(headless.memory_files().count(written[0]), 1U) << written[0];
    EXPECT_EQ(headless.memory_files().at(written[0]), window_bytes);
}

// The window stays on "Error creating application!" (a directory holds the file's name, so the
// save fails even as root) until a key, or its close; the status is the error's either way.
TEST_F(WindowRun, TheErrorStaysOnTheWindowUntilAKeyOrItsClose) {
    for (const Input& answer : {text(" "), Input{SDLK_UNKNOWN, KMOD_NONE, nullptr, true}}) {
        fs::create_directory(directory / "Ab-Artist.app");
        std::vector<Step> steps(artist_run.begin(), artist_run.begin() + 7);
        steps.push_back({"Error creating application!", 500, {answer}});
        ScriptedRun script(steps);
        hooks.events = [&](const Frame& f) { script.on_events(f); };
        reset_program_state();
        console_init(*host);
        int status = -1;
        ::testing::internal::CaptureStdout();
        try {
            main_routine();  // returns when the file could not be written; the program then ends
            end_process(1);
        } catch (const ProcessEnded& end) {
            status = end.status;
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(script.next, script.steps.size()) << "the window did not keep the message until the answer";
        EXPECT_NE(out.find("Error creating application!"), std::string::npos) << out;
        TearDown();
        SetUp();
    }
}

// The Artist form open, "Ab" typed into its first field, when the window goes (the form alone,
// without the start-up before it): the end is Ctrl-C's in a terminal, nothing written.
TEST_F(WindowRun, ClosingTheWindowEndsLikeCtrlCWithNothingWritten) {
    struct Case {
        const char* what;
        SDL_Event event;
    };
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event ctrl_c{};
    ctrl_c.type = SDL_KEYDOWN;
    ctrl_c.key.keysym.sym = SDLK_c;
    ctrl_c.key.keysym.mod = KMOD_LCTRL;
    SDL_Event window_close{};
    window_close.type = SDL_WINDOWEVENT;
    window_close.window.event = SDL_WINDOWEVENT_CLOSE;
    for (const Case& c : {Case{"the window manager's quit", quit}, Case{"the window's close", window_close},
                          Case{"Ctrl-C in the window", ctrl_c}}) {
        const FieldPosition first = artist_field_list[0];
        const int first_cell = (first.row - 1) * screen_columns + (first.column - 1);
        bool typed = false;
        bool closed = false;
        hooks.events = [&](const Frame& f) {
            if (!typed) {
                typed = true;
                push(text("Ab"));
            } else if (!closed && f.cells[first_cell].character == 'A' && f.cells[first_cell + 1].character == 'b') {
                closed = true;
                SDL_Event event = c.event;
                push(event);
            }
        };
        reset_program_state();
        console_init(*host);
        put_cells(1, form_top_row, form_width, form_top_row + form_height - 1, form_images[0].cells);
        int status = -1;
        ::testing::internal::CaptureStdout();
        try {
            run_form(artist_field_list);
        } catch (const ProcessEnded& end) {
            status = end.status;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(status, 130) << c.what;
        EXPECT_TRUE(closed) << c.what << ": the typed text never showed";
        EXPECT_TRUE(files().empty()) << c.what;
        // The window is gone with the end; the next case opens another.
        TearDown();
        SetUp();
    }
}

TEST_F(WindowRun, AnIdleLimitEndsLikeAHangUpCountedFromTheLastKey) {
    using Clock = std::chrono::steady_clock;
    constexpr auto limit = std::chrono::milliseconds(400);
    // Untouched, the program ends in the splash's fade; with Escape pressed 300 ms in (a key the
    // start-up never reads, but a key), 400 ms after that.
    for (const bool with_key : {false, true}) {
        SCOPED_TRACE(with_key ? "a key 300 ms in" : "no key");
        Clock::time_point key_at{};
        const Clock::time_point start = Clock::now();
        hooks.events = [&](const Frame&) {
            if (with_key && key_at == Clock::time_point{} && Clock::now() - start >= std::chrono::milliseconds(300)) {
                key_at = Clock::now();
                SDL_Event escape{};
                escape.type = SDL_KEYDOWN;
                escape.key.keysym.sym = SDLK_ESCAPE;
                push(escape);
            }
        };
        reset_program_state();
        console_init(*host);
        host->set_idle_limit_us(std::chrono::microseconds(limit).count());
        int status = -1;
        ::testing::internal::CaptureStdout();
        try {
            main_routine();
        } catch (const ProcessEnded& end) {
            status = end.status;
        }
        const Clock::time_point ended = Clock::now();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(status, 129);
        EXPECT_TRUE(files().empty());
        const Clock::time_point counted_from = with_key ? key_at : start;
        ASSERT_NE(counted_from, Clock::time_point{}) << "the key was never pressed";
        EXPECT_GE(ended - counted_from, limit);
        EXPECT_LT(ended - counted_from, limit + std::chrono::seconds(3)) << "not ended at the limit";
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace telvo
