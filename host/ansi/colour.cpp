#include "host/ansi/colour.hpp"

#include <array>
#include <cctype>
#include <cstring>

#include "console/console.hpp"

namespace telvo {

namespace {

bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

bool ends_with(const char* text, const char* suffix) {
    const std::size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

int square(int v) { return v * v; }

int distance_squared(Rgb8 a, Rgb8 b) {
    return square(a.red - b.red) + square(a.green - b.green) + square(a.blue - b.blue);
}

// The levels of each axis of the xterm colour cube (indexes 16-231).
constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

// The index of the cube level nearest v; the lower one where two are equally near.
int nearest_cube_level(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (square(v - cube_levels[static_cast<std::size_t>(i)]) <
            square(v - cube_levels[static_cast<std::size_t>(best)]))
            best = i;
    return best;
}

// The 16 text colours as the console's standard VGA palette shows them, in ANSI order: ANSI red
// is VGA colour 4, ANSI yellow is VGA brown (colour 6, shown through entry 20), and so on.
const std::array<Rgb8, 16>& ansi_colours() {
    static const std::array<Rgb8, 16> table = [] {
        std::array<Rgb8, 16> colours{};
        const ColourTriple* vga = standard_vga_palette();
        for (int ansi = 0; ansi < 16; ++ansi)
            colours[static_cast<std::size_t>(ansi)] = rgb8_of(vga[palette_entry_of_colour(ansi_colour_of_vga(ansi))]);
        return colours;
    }();
    return table;
}

}  // namespace

ColourMode colour_mode_from_env(const char* term, const char* colorterm) {
    if (colorterm != nullptr &&
        (equals_ignoring_case(colorterm, "truecolor") || equals_ignoring_case(colorterm, "24bit")))
        return ColourMode::truecolor;
    if (term != nullptr) {
        // The terminfo convention for direct colour (xterm-direct, kitty-direct, ...).
        if (ends_with(term, "-direct")) return ColourMode::truecolor;
        if (std::strstr(term, "256color") != nullptr) return ColourMode::palette256;
    }
    return ColourMode::ansi16;
}

bool inside_multiplexer(const TerminalIdentity& identity) {
    if (identity.tmux != nullptr || identity.sty != nullptr) return true;
    const char* term = identity.term;
    return term != nullptr && (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0);
}

namespace {

bool set(const char* variable) { return variable != nullptr && *variable != '\0'; }

// The number in a variable, or -1 when it holds none: "XTerm(379)" gives 379, "7006" gives 7006.
long number_in(const char* text) {
    if (text == nullptr) return -1;
    while (*text != '\0' && (*text < '0' || *text > '9')) ++text;
    if (*text == '\0') return -1;
    long value = 0;
    for (; *text >= '0' && *text <= '9' && value < 1'000'000; ++text) value = value * 10 + (*text - '0');
    return value;
}

bool shows_24_bit(const TerminalIdentity& identity) {
    if (set(identity.xterm_version) && number_in(identity.xterm_version) >= 331) return true;
    if (set(identity.vte_version) && number_in(identity.vte_version) >= 3600) return true;
    if (set(identity.konsole_version) || set(identity.kitty_window_id) || set(identity.wezterm_executable) ||
        set(identity.mlterm) || set(identity.wt_session))
        return true;
    if (identity.term_program != nullptr)
        for (const char* program : {"iTerm.app", "WezTerm", "vscode"})
            if (std::strcmp(identity.term_program, program) == 0) return true;
    return false;
}

}  // namespace

ColourMode colour_mode_from_env(const TerminalIdentity& identity) {
    const ColourMode named = colour_mode_from_env(identity.term, identity.colorterm);
    if (named == ColourMode::truecolor || inside_multiplexer(identity)) return named;
    return shows_24_bit(identity) ? ColourMode::truecolor : named;
}

Rgb8 rgb8_of(ColourTriple c) { return {dac_to_8bit(c.red & 63), dac_to_8bit(c.green & 63), dac_to_8bit(c.blue & 63)}; }

// Straight distance in RGB: the cube is then nearest axis by axis, and only the 24 greys need a
// search. On a tie the cube wins, then the darker grey.
int nearest_256(Rgb8 c) {
    const int r = nearest_cube_level(c.red), g = nearest_cube_level(c.green), b = nearest_cube_level(c.blue);
    const Rgb8 cube = {static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(r)]),
                       static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(g)]),
                       static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(b)])};
    int best = 16 + 36 * r + 6 * g + b;
    int best_distance = distance_squared(c, cube);
    for (int i = 0; i < 24; ++i) {
        const auto level = static_cast<std::uint8_t>(8 + 10 * i);
        const int d = distance_squared(c, {level, level, level});
        if (d < best_distance) {
            best = 232 + i;
            best_distance = d;
        }
    }
    return best;
}

int nearest_16(Rgb8 c) {
    const std::array<Rgb8, 16>& ansi = ansi_colours();
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (distance_squared(c, ansi[static_cast<std::size_t>(i)]) <
            distance_squared(c, ansi[static_cast<std::size_t>(best)]))
            best = i;
    return best;
}

}  // namespace telvo
