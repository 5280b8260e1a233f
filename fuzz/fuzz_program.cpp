// Runs the whole program on the headless host from an arbitrary key stream and aborts when
// something that must hold whatever is typed does not:
// - every run ends, after a number of presents bounded by the length of its script;
// - while a form is open, no cell outside its fields and the prompt row changes, its fields hold
//   only placeholders and typed characters, and the cursor stays in a field or on the prompt row;
//   it opens on the whole form image;
// - every file saved is exactly 2,000 bytes, the characters of the screen at the save, under a
//   plain name "<two characters>-<Role>.app", and only after the prompt of that role's form;
//   nothing else is ever left behind, and a failed save ends the program on the error message
//   with status 1 and leaves the earlier files as they were;
// - the program ends with status 0 only on its sign-off, and returns only after a failed save.
//
// Input: byte 0 chooses a file fault (most values: none) and after how many good saves it
// starts; the rest is read as pairs (gap, key): each key value arrives `gap` milliseconds after
// the one before, the first once the carousel runs. The start-up wait is always ended by a key.
//
// With TELVO_FUZZ_TRACE set, each run prints what it reached (for checking the seed corpus).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/forms.hpp"
#include "assets/layout.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/cp437.hpp"
#include "console/host_side.hpp"
#include "driver/carousel.hpp"
#include "driver/driver.hpp"
#include "host/headless/headless_host.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using layout::placeholder_attribute;
using layout::typed_attribute;
constexpr int prompt_row = 13;
constexpr int prompt_column = 23;
constexpr char error_message[] = "Error creating application!";
constexpr char sign_off[] = "Programmed by Sir Quimby \xFE TeLVO 3e3";
constexpr char save_prompt[] = "Save this application? (Y/N/ESC) ";

// Presents the start-up takes at most (it takes under 200), and the most one key can cause:
// a title slide (80), a form sliding in and out (22), a carousel pass per 75 ms of its gap (4).
constexpr std::size_t start_up_presents = 5'000;
constexpr std::size_t presents_per_key = 200;

bool tracing = false;

[[noreturn]] void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail);
    std::abort();
}

__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    if (!tracing) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

int cell_index(int column, int row) { return (row - 1) * screen_columns + (column - 1); }

// A role's form as it must stand while open: which cells are fields (the run of dots rightwards
// from each field list entry, as the form image has them), and which field each is.
struct FormMap {
    int field_of[screen_cells];  // field index, or -1
    int field_count;
};

FormMap form_map(int role) {
    FormMap map{};
    for (int& cell : map.field_of) cell = -1;
    const CellImage& image = form_images[role];
    int index = 0;
    for (FieldList entry = field_lists[role]; entry->column != 0; ++entry, ++index) {
        for (int column = entry->column;
             column <= screen_columns && image.at(column - 1, entry->row - form_top_row).character == '.'; ++column)
            map.field_of[cell_index(column, entry->row)] = index;
    }
    map.field_count = index;
    return map;
}

// What one run has seen so far.
struct RunWatch {
    bool form_open = false;
    int role = -1;
    FormMap map{};
    Cell at_open[screen_cells];
    int deepest_field = -1;
    bool at_prompt = false;
    bool closed_at_prompt = false;  // the latest form was left from its save prompt
};

bool same_cells(const Cell* a, const Cell* b, int count) {
    return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(Cell)) == 0;
}

void check_open_form(RunWatch& watch, const Frame& frame) {
    const int role = carousel.role;
    const char* name = role_table[role].name;
    const Cell* cells = frame.cells;
    if (!watch.form_open || watch.role != role) {
        // Opening: the slide-in has ended on the whole form, and nothing moves outside it.
        if (carousel.assets.form_image != &form_images[role] || carousel.assets.field_list != field_lists[role])
            fail("the form open is not the role's", name);
        if (!same_cells(cells + cell_index(1, form_top_row), form_images[role].cells, form_width * form_height))
            fail("a form opened on something other than its whole image", name);
        watch.form_open = true;
        watch.role = role;
        watch.map = form_map(role);
        watch.deepest_field = -1;
        watch.at_prompt = false;
        watch.closed_at_prompt = false;
        std::memcpy(watch.at_open, cells, sizeof watch.at_open);
        trace("form %s opened", name);
    }
    // Rows 1-12 and 25 stand still; of rows 14-24 only the fields may change.
    const int prompt_start = cell_index(1, prompt_row);
    const int form_start = cell_index(1, form_top_row);
    const int form_end = form_start + form_width * form_height;
    if (!same_cells(cells, watch.at_open, prompt_start) ||
        !same_cells(cells + form_end, watch.at_open + form_end, screen_cells - form_end))
        fail("a cell outside the form changed while it was open", name);
    for (int k = form_start; k < form_end; ++k) {
        const Cell cell = cells[k];
        if (watch.map.field_of[k] < 0) {
            if (!(cell == watch.at_open[k])) fail("a cell of the form outside its fields changed", name);
            continue;
        }
        const bool placeholder = cell.character == '.' && cell.attribute == placeholder_attribute;
        const bool typed = cell.attribute == typed_attribute && cell.character != 0 && cell.character != 8 &&
                           cell.character != 10 && cell.character != 13 && cell.character != 27;
        if (!placeholder && !typed) fail("a field cell holds neither a placeholder nor a typed character", name);
    }
    if (frame.cursor_row == prompt_row) {
        bool prompt_shown = true;
        for (int k = 0; save_prompt[k] != '\0'; ++k)
            if (cells[cell_index(prompt_column + k, prompt_row)].character != static_cast<std::uint8_t>(save_prompt[k]))
                prompt_shown = false;
        if (prompt_shown && !watch.at_prompt) trace("prompt on %s", name);
        watch.at_prompt = prompt_shown;
        return;
    }
    const int field = watch.map.field_of[cell_index(frame.cursor_column, frame.cursor_row)];
    if (field < 0) fail("the cursor left the fields while the form was open", name);
    if (watch.at_prompt) trace("back from the prompt on %s", name);
    watch.at_prompt = false;
    if (field > watch.deepest_field) {
        watch.deepest_field = field;
        if (field == watch.map.field_count - 1)
            trace("last field of %s (%d of %d)", name, field + 1, watch.map.field_count);
    }
}

void check_frame(RunWatch& watch, const Frame& frame) {
    // The cursor shows exactly while a form is being filled in (the program hides it from the
    // first start-up step, and shows it again only for a form and for the screen it hands back
    // at the end, which is never on a role). So the frames themselves say when a form is open.
    const bool open = frame.cursor_visible && carousel.role >= 0 && carousel.role < exit_role;
    if (open) {
        check_open_form(watch, frame);
        return;
    }
    if (watch.form_open) {
        trace("form %s closed", role_table[watch.role].name);
        watch.closed_at_prompt = watch.at_prompt;
    }
    watch.form_open = false;
}

// A name the program may give a file: two characters that may stand in a plain name, each as
// its UTF-8 glyph or "_", then "-", the role and ".app"; nothing that makes it a path.
bool plain_application_name(const std::string& name, int role) {
    const std::string suffix = std::string("-") + role_table[role].name + ".app";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (const char c : name) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F || b == '/') return false;
    }
    const std::string prefix = name.substr(0, name.size() - suffix.size());
    // The prefix must be exactly two of the forms the program writes.
    std::size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        bool matched = false;
        if (at < prefix.size() && prefix[at] == '_') {
            ++at;
            continue;
        }
        for (int character = 0x20; character <= 0xFF && !matched; ++character) {
            if (std::strchr("<>:\"/\\|?*", character) != nullptr || character == 0x7F) continue;
            const Utf8Glyph& glyph = cp437_utf8(static_cast<std::uint8_t>(character));
            if (prefix.compare(at, glyph.length, glyph.bytes, glyph.length) == 0) {
                at += glyph.length;
                matched = true;
            }
        }
        if (!matched) return false;
    }
    return at == prefix.size();
}

enum class Fault { none, create, write, close, rename };

struct FaultPlan {
    Fault fault = Fault::none;
    int after_saves = 0;
    long write_bytes = 0;
};

FaultPlan fault_plan(std::uint8_t b) {
    static constexpr long write_limits[8] = {0, 1, 1000, 1999, 2000, 2001, 4095, 4096};
    FaultPlan plan;
    switch (b & 7) {
    case 1: plan.fault = Fault::create; break;
    case 2: plan.fault = Fault::write; break;
    case 3: plan.fault = Fault::close; break;
    case 4: plan.fault = Fault::rename; break;
    default: break;
    }
    plan.after_saves = (b >> 3) & 3;
    plan.write_bytes = write_limits[(b >> 5) & 7];
    return plan;
}

void arm(HeadlessHost& host, const FaultPlan& plan) {
    switch (plan.fault) {
    case Fault::none: break;
    case Fault::create: host.fail_create = true; break;
    case Fault::write: host.fail_write_after_bytes = plan.write_bytes; break;
    case Fault::close: host.fail_close = true; break;
    case Fault::rename: host.fail_rename = true; break;
    }
}

void check_error_screen() {
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column) {
            const bool in_message = row == 1 && column < static_cast<int>(sizeof error_message);
            const std::uint8_t want = in_message ? static_cast<std::uint8_t>(error_message[column - 1]) : ' ';
            if (screen_cell(column, row).character != want) fail("the error message is not alone on a cleared screen");
        }
}

int run_one(const std::uint8_t* data, std::size_t size) {
    HeadlessHost host;
    host.record_sleeps(false);
    host.keep_files_in_memory(true);
    host.end_when_script_used(true);

    const FaultPlan plan = size > 0 ? fault_plan(data[0]) : FaultPlan{};
    std::size_t key_count = 0;
    testing::script_start_up(host);
    std::uint64_t t = testing::carousel_us;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        t += static_cast<std::uint64_t>(data[i]) * 1000U;
        host.key_at(t, data[i + 1]);
        ++key_count;
    }
    host.set_present_limit(start_up_presents + presents_per_key * key_count);

    RunWatch watch;
    host.on_present = [&watch](const Frame& frame, std::uint64_t) { check_frame(watch, frame); };

    int good_saves = 0;
    bool armed = false;
    std::map<std::string, std::vector<std::uint8_t>> saved;
    if (plan.fault != Fault::none && plan.after_saves == 0) {
        arm(host, plan);
        armed = true;
    }
    host.on_rename = [&](const char*, const char* to) {
        const auto& files = host.memory_files();
        const auto file = files.find(to);
        if (file == files.end()) fail("a renamed file is not there", to);
        // A save follows the prompt of the role's form (the last frame shown, or the last before
        // the form closed), which also shows that the frames told the open form right.
        const bool from_prompt = watch.form_open ? watch.at_prompt : watch.closed_at_prompt;
        if (watch.role != carousel.role || !from_prompt || console_frame().cursor_visible)
            fail("a file saved other than from the prompt of the role's form", to);
        if (!plain_application_name(to, carousel.role)) fail("a file saved under an unfit name", to);
        if (file->second.size() != static_cast<std::size_t>(screen_cells)) fail("a file saved is not 2,000 bytes", to);
        for (int k = 0; k < screen_cells; ++k)
            if (file->second[static_cast<std::size_t>(k)] != console_frame().cells[k].character)
                fail("a file saved does not hold the screen", to);
        saved[to] = file->second;
        trace("saved %s", to);
        if (++good_saves == plan.after_saves && plan.fault != Fault::none) {
            arm(host, plan);
            armed = true;
        }
    };

    reset_program_state();
    console_init(host);
    bool returned = false;
    int status = -1;
    try {
        main_routine();
        returned = true;
        check_error_screen();
        end_process(1);
    } catch (const ProcessEnded& ended) {
        status = ended.status;
    } catch (const ScriptEnded& ended) {
        if (ended.over_present_limit) fail("a run did not end within its bound of presents");
    }
    if (returned) {
        if (!armed) fail("the main routine returned with no fault in the file");
        if (status != 1) fail("a failed save did not end with status 1");
        trace("failed save: status %d", status);
    } else if (status >= 0) {
        if (status != 0) fail("the program ended with a status other than 0 without a failed save");
        for (int k = 0; sign_off[k] != '\0'; ++k)
            if (screen_cell(k + 1, 1).character != static_cast<std::uint8_t>(sign_off[k]))
                fail("the program ended with status 0 without its sign-off");
        trace("exit screen: status %d", status);
    }
    trace("%zu presents for %zu keys", host.present_count(), key_count);
    // Nothing but the files saved whole is ever left: no temporary file, and a failed save
    // leaves what an earlier save wrote.
    if (host.memory_files() != saved) fail("the files left are not those saved");
    return 0;
}

}  // namespace
}  // namespace telvo

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    telvo::tracing = std::getenv("TELVO_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return telvo::run_one(data, size); }
