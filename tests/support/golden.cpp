#include "support/golden.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "assets/forms.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "support/run_program.hpp"
#include "tools/ansi_art.hpp"

namespace telvo::testing {

namespace {

constexpr std::uint64_t ms = 1'000;
constexpr std::uint64_t second = 1'000'000;

// The roles in the carousel's order from Exit rightwards, as they name the moments.
constexpr const char* role_names[7] = {"artist", "lit", "coder", "musician", "courier", "distro", "request"};

// The time of one scripted moment, picked from the frames once the run is over.
struct Pick {
    std::string name;
    std::uint64_t at_us;
};

void require(bool holds, const std::string& what) {
    if (!holds) throw std::logic_error("golden script: " + what);
}

bool same_screen(const RecordedFrame& a, const RecordedFrame& b) { return first_difference(a, b).empty(); }

// A field runs rightwards from its first cell while the form shows placeholders.
int field_length(int role, FieldPosition field) {
    const CellImage& form = form_images[role];
    int length = 0;
    while (field.column + length <= form_width &&
           form.at(field.column + length - 1, field.row - form_top_row).character == '.')
        ++length;
    return length;
}

int field_count(int role) {
    int count = 0;
    while (field_lists[role][count].column != 0) ++count;
    return count;
}

// Text that fills field k exactly and tells it from its neighbours: its letter in the alphabet
// of the field list, then the small letters from "a".
std::string fill_text(int k, int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(i == 0 ? static_cast<char>('A' + k % 26) : static_cast<char>('a' + (i - 1) % 26));
    return text;
}

std::uint64_t start_of_pause(const HeadlessHost& host, std::uint64_t duration_us, int occurrence) {
    for (const RecordedSleep& s : host.sleeps())
        if (s.duration_us == duration_us && occurrence-- == 0) return s.start_us;
    throw std::logic_error("golden script: the run has no pause of " + std::to_string(duration_us / ms) + " ms");
}

// The intro: every frame presented between the pause on the cleared screen and the pause under
// the "Use Left and Right Keys" caption, that pause's frame included (the last bounce step has
// no pause of its own, so it shows first there, with the caption).
void add_intro(const HeadlessHost& host, std::vector<Moment>& moments) {
    const std::uint64_t cleared = start_of_pause(host, 2'000 * ms, 0);
    const std::uint64_t captioned = start_of_pause(host, 2'000 * ms, 1);
    std::vector<const RecordedFrame*> distinct;
    for (const RecordedFrame& f : host.frames()) {
        if (f.at_us <= cleared || f.at_us > captioned) continue;
        if (distinct.empty() || !same_screen(*distinct.back(), f)) distinct.push_back(&f);
    }
    constexpr int entry_steps = 12;
    constexpr int bounce_steps = 20;
    require(distinct.size() == entry_steps + bounce_steps,
            "the intro shows " + std::to_string(distinct.size()) + " frames, not 12 + 20");
    for (int i = 0; i < entry_steps + bounce_steps; ++i) {
        char name[32];
        if (i < entry_steps) {
            std::snprintf(name, sizeof name, "intro-entry-%02d", i + 1);
        } else {
            std::snprintf(name, sizeof name, "intro-bounce-%02d", i - entry_steps + 1);
        }
        moments.push_back({name, *distinct[static_cast<std::size_t>(i)]});
    }
}

// Start-up, then each role in turn: the carousel on it, its form opened, every field filled,
// the save prompt (on the first form), no save; then Exit, the exit screen and the sign-off.
void add_main_run(std::vector<Moment>& moments) {
    HeadlessHost host;
    host.record_frames(true);
    host.keep_files_in_memory(true);
    script_start_up(host);
    std::vector<Pick> picks = {{"carousel-exit", carousel_us - second}};
    std::uint64_t t = carousel_us;
    for (int role = 0; role < 7; ++role) {
        const std::string name = role_names[role];
        host.extended_key(keys::scan_right, t);
        picks.push_back({"carousel-" + name, t + 1 * second});
        host.keys("\r", t + 1'500 * ms);
        picks.push_back({"form-" + name + "-open", t + 2'500 * ms});
        const int fields = field_count(role);
        for (int k = 0; k < fields; ++k) {
            host.keys(fill_text(k, field_length(role, field_lists[role][k])), t + 3 * second);
            if (k + 1 < fields) host.keys("\r", t + 3 * second);
        }
        picks.push_back({"form-" + name + "-filled", t + 4 * second});
        host.keys("\r", t + 4'500 * ms);
        if (role == 0) picks.push_back({"save-prompt", t + 5 * second});
        host.keys("n", t + 5'500 * ms);
        t += 7 * second;
    }
    host.extended_key(keys::scan_right, t);
    host.keys("\r", t + 1 * second);
    picks.push_back({"exit-screen", t + 2 * second});
    host.keys(" ", t + 3 * second);

    const RunResult result = run_program(host);
    require(result.ended && result.status == 0, "the main run does not end on the sign-off");

    moments.push_back({"splash", frame_at(host, start_of_pause(host, 3'000 * ms, 0))});
    const RecordedFrame& prompt = frame_at(host, wait_key_us);
    require(prompt.text(25, 24, 48) == "Press any key to continue", "no key prompt at the scripted key");
    moments.push_back({"prompt", prompt});
    add_intro(host, moments);
    for (const Pick& pick : picks) moments.push_back({pick.name, frame_at(host, pick.at_us)});
    moments.push_back({"sign-off", last_frame(host)});
}

// A save into a directory where no file can be created: the error screen the run ends on.
void add_error_run(std::vector<Moment>& moments) {
    HeadlessHost host;
    host.record_frames(true);
    host.keep_files_in_memory(true);
    host.fail_create = true;
    script_start_up(host);
    host.extended_key(keys::scan_right, carousel_us);
    host.keys("\r", carousel_us + 1 * second);
    host.keys(std::string(static_cast<std::size_t>(field_count(0)), '\r'), carousel_us + 2 * second);
    host.keys("y", carousel_us + 3 * second);
    const RunResult result = run_program(host);
    require(result.returned && result.status == 1, "the failed save does not end the run with status 1");
    moments.push_back({"error-screen", last_frame(host)});
}

std::string describe(Cell c) {
    char text[40];
    if (c.character >= 0x21 && c.character <= 0x7E) {
        std::snprintf(text, sizeof text, "'%c' attribute 0x%02X", c.character, c.attribute);
    } else {
        std::snprintf(text, sizeof text, "0x%02X attribute 0x%02X", c.character, c.attribute);
    }
    return text;
}

std::string describe(ColourTriple c) {
    return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
}

std::string describe_cursor(const RecordedFrame& f) {
    return std::to_string(f.cursor_column) + "," + std::to_string(f.cursor_row) +
           (f.cursor_visible ? " shown" : " hidden");
}

std::string ans_path(const std::string& dir, const std::string& name) { return dir + "/" + name + ".ans"; }
std::string palette_path(const std::string& dir, const std::string& name) { return dir + "/" + name + ".palette"; }

// The .palette file, text, one fact a line:
//   cursor COLUMN ROW shown|hidden
//   entry INDEX RED GREEN BLUE      (6-bit components)
// with one "entry" line, in index order, for each palette entry that differs from the standard
// VGA text palette the console starts with; a screen shown through that palette has none. The
// .ans file cannot carry these: its colours are attribute numbers, which the palette maps.
std::string palette_text(const RecordedFrame& frame) {
    std::string text = "cursor " + std::to_string(frame.cursor_column) + " " + std::to_string(frame.cursor_row) +
                       (frame.cursor_visible ? " shown\n" : " hidden\n");
    const ColourTriple* standard = standard_vga_palette();
    for (int n = 0; n < palette_entries; ++n)
        if (!(frame.palette[n] == standard[n]))
            text += "entry " + std::to_string(n) + " " + describe(frame.palette[n]) + "\n";
    return text;
}

bool read_palette_text(const std::string& text, RecordedFrame& frame, std::string& error) {
    const ColourTriple* standard = standard_vga_palette();
    for (int n = 0; n < palette_entries; ++n) frame.palette[n] = standard[n];
    std::istringstream lines(text);
    std::string line;
    bool cursor_read = false;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        bool ok = false;
        if (kind == "cursor" && !cursor_read) {
            std::string shown;
            ok = static_cast<bool>(fields >> frame.cursor_column >> frame.cursor_row >> shown) &&
                 (shown == "shown" || shown == "hidden");
            frame.cursor_visible = shown == "shown";
            cursor_read = ok;
        } else if (kind == "entry") {
            int n = 0, red = 0, green = 0, blue = 0;
            ok = static_cast<bool>(fields >> n >> red >> green >> blue) && n >= 0 && n < palette_entries && red >= 0 &&
                 red < 64 && green >= 0 && green < 64 && blue >= 0 && blue < 64;
            if (ok)
                frame.palette[n] = ColourTriple{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                                static_cast<std::uint8_t>(blue)};
        }
        std::string rest;
        if (!ok || fields >> rest) {
            error = "line " + std::to_string(number) + " is not a cursor or entry line: " + line;
            return false;
        }
    }
    if (!cursor_read) error = "no cursor line";
    return cursor_read;
}

bool read_file(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_file(const std::string& path, const void* bytes, std::size_t count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    return static_cast<bool>(out.flush());
}

}  // namespace

std::vector<Moment> golden_moments() {
    std::vector<Moment> moments;
    add_main_run(moments);
    add_error_run(moments);
    return moments;
}

bool write_golden(const std::string& dir, const Moment& moment, std::string& error) {
    const auto art = art::encode_ansi_art(moment.frame.cells, screen_columns, screen_rows, moment.name);
    const std::string palette = palette_text(moment.frame);
    if (!write_file(ans_path(dir, moment.name), art.data(), art.size()) ||
        !write_file(palette_path(dir, moment.name), palette.data(), palette.size())) {
        error = "cannot write " + ans_path(dir, moment.name) + " or its .palette";
        return false;
    }
    // A screen the files cannot hold exactly would make a golden file that never matches.
    const std::optional<RecordedFrame> back = read_golden(dir, moment.name, error);
    if (!back) return false;
    const std::string difference = first_difference(*back, moment.frame);
    if (!difference.empty()) {
        error = moment.name + " does not read back as written: " + difference;
        return false;
    }
    return true;
}

std::optional<RecordedFrame> read_golden(const std::string& dir, const std::string& name, std::string& error) {
    std::string bytes;
    if (!read_file(ans_path(dir, name), bytes)) {
        error = "cannot read " + ans_path(dir, name);
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::optional<art::ArtImage> image = art::parse_ansi_art(ans_path(dir, name), {data, bytes.size()}, error);
    if (!image) return std::nullopt;
    if (image->width != screen_columns || image->height != screen_rows) {
        error = ans_path(dir, name) + ": " + std::to_string(image->width) + " x " + std::to_string(image->height) +
                " cells, not 80 x 25";
        return std::nullopt;
    }
    RecordedFrame frame{};
    for (int i = 0; i < screen_cells; ++i) frame.cells[i] = image->cells[static_cast<std::size_t>(i)];
    std::string palette;
    if (!read_file(palette_path(dir, name), palette)) {
        error = "cannot read " + palette_path(dir, name);
        return std::nullopt;
    }
    if (!read_palette_text(palette, frame, error)) {
        error = palette_path(dir, name) + ": " + error;
        return std::nullopt;
    }
    return frame;
}

std::string first_difference(const RecordedFrame& got, const RecordedFrame& want) {
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            if (!(got.cell(column, row) == want.cell(column, row)))
                return "cell (" + std::to_string(column) + "," + std::to_string(row) + "): got " +
                       describe(got.cell(column, row)) + ", want " + describe(want.cell(column, row));
    for (int n = 0; n < palette_entries; ++n)
        if (!(got.palette[n] == want.palette[n]))
            return "palette entry " + std::to_string(n) + ": got " + describe(got.palette[n]) + ", want " +
                   describe(want.palette[n]);
    if (got.cursor_column != want.cursor_column || got.cursor_row != want.cursor_row ||
        got.cursor_visible != want.cursor_visible)
        return "cursor: got " + describe_cursor(got) + ", want " + describe_cursor(want);
    return {};
}

}  // namespace telvo::testing
