// The benchmarks: the program's terminal output, its CPU while it waits, its pacing, the time
// from a key to the screen, and its memory, each against its bound, in one table.
//
// Three scripted sessions run on a pseudo-terminal of 80 x 25 (TERM=xterm-256color,
// COLORTERM=truecolor). The first runs the bench build of the program, which logs every frame it
// presents and counts its allocations: start-up, every role in turn, one form filled and saved,
// Exit. Its frames are re-encoded through a Renderer to pair each with its bytes on the pty.
// The second runs telvo-appgen itself, untouched, and measures it from outside: the kernel's
// accounting of its CPU time, the times its frames reach the pty, its peak resident memory. The
// third pastes 2 MiB into the carousel of the bench build and times a Ctrl-C after it.
// Between the first and the second, the bench build runs again in a terminal that answers the
// start-up queries as VTE does, for the bytes of the fade and the pulse in palette mode and the
// time the queries add before the first frame. A fourth, in this process, runs the core on the headless host through every form and counts
// its allocations.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/roles.hpp"
#include "bench/frame_cost.hpp"
#include "bench/frame_log.hpp"
#include "bench/pty_session.hpp"
#include "bench/table.hpp"
#include "host/ansi/renderer.hpp"
#include "support/counting_allocator.hpp"
#include "support/run_program.hpp"

namespace telvo::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char key_right[] = "\x1b[C";
constexpr const char key_left[] = "\x1b[D";

// --- the table -----------------------------------------------------------------------------

Table table;

void add(std::string what, double figure, Sense sense, double bound, std::string unit, int decimals) {
    table.add(std::move(what), figure, sense, bound, std::move(unit), decimals);
}

void note(const std::string& text) { table.note(text); }

// --- shared helpers ------------------------------------------------------------------------

std::uint64_t ms(int milliseconds) { return static_cast<std::uint64_t>(milliseconds) * 1000U; }

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

fs::path make_temp_directory() {
    std::string pattern = (fs::temp_directory_path() / "telvo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
    return pattern;
}

// The carousel takes keys once its first pass has run: after the pulsing wait ends, the frames
// follow silences of 2 s (the blank screen before the intro), 2 s (the first caption) and 1 s
// (the second caption), and the first pass comes after the third.
std::size_t wait_carousel(PtySession& session, std::size_t from) {
    const std::size_t first_pass = session.wait_silences(900, 3, from, monotonic_us() + ms(20'000));
    if (first_pass == 0) fail("the carousel did not start");
    return first_pass;
}

// --- session 1: bytes and allocations, from the bench build ---------------------------------

struct KeyTimes {
    std::uint64_t start_key = 0, first_right = 0, form_enter = 0, exit_left = 0;
};

int field_count(RoleIndex role) {
    const FieldList fields = role_table[role].field_list;
    int n = 0;
    while (fields[n].column != 0) ++n;
    return n;
}

// What the sessions in direct colour found, for the session in palette mode to stand beside.
struct DirectColour {
    std::size_t pulse_largest = 0, pulse_worst_bytes = 0, pulse_worst_bound = 0;
    std::size_t fade_bytes = 0, fade_bound = 0, fade_steps = 0;
    double first_frame_ms = 0.0;  // from start to the first frame, the queries unanswered
} direct_colour;

std::vector<FrameRecord> read_frame_log(const fs::path& log) {
    std::vector<FrameRecord> records;
    std::ifstream in(log, std::ios::binary);
    FrameRecord r;
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) records.push_back(r);
    return records;
}

void output_session(const fs::path& work, const std::string& frames_csv) {
    const fs::path log = work / "frames.log";
    const fs::path files = work / "files";
    fs::create_directories(files);
    KeyTimes keys;
    std::uint64_t pulse_start_us = 0;
    std::string output;
    std::vector<OutputFrame> output_frames;
    {
        PtySession session(
            SessionOptions{TELVO_APPGEN_BENCH, files.string(), {std::string(frame_log_variable) + "=" + log.string()}});
        // The pulsing wait begins after the 3 s pause that follows the fade.
        const std::size_t pulse = session.wait_silences(2500, 1, 0, monotonic_us() + ms(15'000));
        if (pulse == 0) fail("session 1: the pulsing wait did not begin");
        pulse_start_us = session.frames()[pulse].at_us;
        direct_colour.first_frame_ms = static_cast<double>(session.frames()[0].at_us - session.started_us()) / 1000.0;
        session.run_for_ms(300);
        const std::size_t before_key = session.frames().size();
        keys.start_key = session.type(" ");
        wait_carousel(session, before_key);
        session.run_for_ms(300);
        // Every role in turn and back to Exit, then Artist, whose form is filled in and saved.
        for (int k = 0; k < 9; ++k) {
            const std::uint64_t t = session.type(key_right);
            if (k == 0) keys.first_right = t;
            session.run_for_ms(900);
        }
        keys.form_enter = session.type("\r");
        session.run_for_ms(600);
        const int fields = field_count(0);
        for (int f = 0; f < fields; ++f) {
            session.type(f == 0 ? "Ab" : "bench");
            session.run_for_ms(30);
            session.type("\r");
            session.run_for_ms(30);
        }
        session.type("y");
        session.run_for_ms(1200);
        keys.exit_left = session.type(key_left);
        session.run_for_ms(900);
        session.type("\r");
        session.run_for_ms(900);
        session.type(" ");
        if (!session.wait_exit(monotonic_us() + ms(5000))) fail("session 1: the program did not end");
        output = session.output();
        output_frames = session.frames();
    }

    const fs::path saved = files / "Ab-Artist.app";
    const bool saved_ok = fs::exists(saved) && fs::file_size(saved) == 2000;
    if (!saved_ok) note("session 1: the application file Ab-Artist.app was NOT saved as 2,000 bytes");

    // The frame log.
    std::vector<FrameRecord> records;
    {
        std::ifstream in(log, std::ios::binary);
        FrameRecord r;
        while (in.read(reinterpret_cast<char*>(&r), sizeof r)) records.push_back(r);
    }
    if (records.size() < 2 || records.back().kind != RecordKind::end) fail("session 1: the frame log is incomplete");

    // Re-encode and pair; price each frame.
    Renderer renderer(RenderOptions{ColourMode::truecolor, false, CursorShape::underline});
    CostModel model;
    struct Priced {
        std::size_t record;
        std::size_t bytes, bound, naive;
        int changed;
        int phase;
        enum Kind { other, pulse, ticker, fade } kind;
    };
    std::vector<Priced> priced;
    std::size_t next_output = 0;
    std::size_t mismatched = 0;
    const std::uint64_t boundaries[] = {keys.start_key, keys.first_right, keys.form_enter, keys.exit_left};
    auto phase_of = [&](std::uint64_t at_us) {
        int p = 0;
        for (std::uint64_t b : boundaries) p += at_us >= b ? 1 : 0;
        return p;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FrameRecord& r = records[i];
        if (r.kind != RecordKind::frame) continue;
        const Frame frame{r.cells, r.palette, r.cursor_column, r.cursor_row, r.cursor_visible != 0};
        const std::string_view bytes = renderer.render(frame, 80, 25);
        const CostModel::Cost cost = model.next(r.cells, r.palette);
        if (bytes.empty()) continue;
        if (next_output >= output_frames.size()) fail("session 1: more frames logged than reached the terminal");
        const OutputFrame& shown = output_frames[next_output++];
        const std::string_view written(output.data() + shown.begin, shown.end - shown.begin);
        if (written != bytes) ++mismatched;
        Priced p{i, written.size(), cost.bound, cost.naive, cost.changed_cells, phase_of(r.at_us), Priced::other};
        if (i > 0) {
            const FrameRecord& before = records[i - 1];
            const bool same_cells = std::memcmp(before.cells, r.cells, sizeof r.cells) == 0;
            const bool same_palette = std::memcmp(before.palette, r.palette, sizeof r.palette) == 0;
            const bool only_entry_0 =
                std::memcmp(before.palette + 1, r.palette + 1, sizeof r.palette - sizeof r.palette[0]) == 0;
            bool only_ticker = !same_cells;
            for (int c = 0; c < screen_cells && only_ticker; ++c) {
                const bool in_ticker = c / 80 == 15 && c % 80 >= 24 && c % 80 <= 56;
                if (!in_ticker && !(before.cells[c] == r.cells[c])) only_ticker = false;
            }
            if (same_cells && !same_palette && only_entry_0) p.kind = Priced::pulse;
            // The fade: the splash's palette stepping before the pulsing wait.
            if (same_cells && !same_palette && !only_entry_0 && shown.at_us < pulse_start_us) p.kind = Priced::fade;
            if (same_palette && only_ticker) p.kind = Priced::ticker;
        }
        priced.push_back(p);
    }
    if (next_output != output_frames.size())
        note("session 1: " + std::to_string(output_frames.size() - next_output) +
             " frames reached the terminal that the re-encoding did not produce");
    note("session 1: " + std::to_string(priced.size()) + " frames; " +
         (mismatched == 0 ? std::string("the re-encoded frames match the pty's bytes exactly")
                          : std::to_string(mismatched) + " re-encoded frames DIFFER from the pty's bytes") +
         (saved_ok ? "; the form was saved as a 2,000-byte file" : ""));

    std::size_t bytes = 0, bound = 0, naive = 0, ticker_max = 0, ticker_count = 0, pulse_count = 0;
    double pulse_worst = 0.0;
    std::size_t pulse_worst_bytes = 0, pulse_worst_bound = 0;
    for (const Priced& p : priced) {
        if (p.kind == Priced::fade) {
            direct_colour.fade_bytes += p.bytes;
            direct_colour.fade_bound += p.bound;
            ++direct_colour.fade_steps;
        }
        if (p.kind == Priced::pulse) direct_colour.pulse_largest = std::max(direct_colour.pulse_largest, p.bytes);
        bytes += p.bytes;
        bound += p.bound;
        naive += p.naive;
        if (p.kind == Priced::ticker) {
            ticker_max = std::max(ticker_max, p.bytes);
            ++ticker_count;
        }
        if (p.kind == Priced::pulse && p.bound > 0) {
            ++pulse_count;
            const double ratio = static_cast<double>(p.bytes) / static_cast<double>(p.bound);
            if (ratio > pulse_worst) {
                pulse_worst = ratio;
                pulse_worst_bytes = p.bytes;
                pulse_worst_bound = p.bound;
            }
        }
    }
    add("Output: session bytes / lower bound", static_cast<double>(bytes) / static_cast<double>(bound), Sense::at_most,
        1.3, "x", 3);
    add("Output: naive bytes / session bytes", static_cast<double>(naive) / static_cast<double>(bytes), Sense::at_least,
        20.0, "x", 1);
    add("Output: largest ticker step", static_cast<double>(ticker_max), Sense::at_most, 100.0, " B", 0);
    add("Output: worst pulse frame / its bound", pulse_worst, Sense::at_most, 1.5, "x", 3);
    direct_colour.pulse_worst_bytes = pulse_worst_bytes;
    direct_colour.pulse_worst_bound = pulse_worst_bound;
    note("output: " + std::to_string(bytes) + " bytes in frames (" + std::to_string(output.size()) +
         " written in all, with taking and giving back the terminal), lower bound " + std::to_string(bound) +
         ", naive " + std::to_string(naive) + "; " + std::to_string(ticker_count) + " ticker steps; " +
         std::to_string(pulse_count) + " pulse frames, the worst " + std::to_string(pulse_worst_bytes) +
         " bytes against " + std::to_string(pulse_worst_bound));

    // Per phase: frames, bytes, bound; allocations.
    const char* phase_names[] = {"splash, fade, pulsing wait", "intro, carousel", "every role in turn",
                                 "form filled and saved", "exit screen"};
    std::uint64_t phase_allocations[5] = {};
    std::uint64_t phase_allocated_bytes[5] = {};
    std::size_t phase_frames[5] = {}, phase_bytes[5] = {}, phase_bound[5] = {};
    for (std::size_t i = 1; i < records.size(); ++i) {
        const int p = phase_of(records[i].at_us);
        phase_allocations[p] += records[i].allocations - records[i - 1].allocations;
        phase_allocated_bytes[p] += records[i].allocated_bytes - records[i - 1].allocated_bytes;
    }
    for (const Priced& p : priced) {
        ++phase_frames[p.phase];
        phase_bytes[p.phase] += p.bytes;
        phase_bound[p.phase] += p.bound;
    }
    std::uint64_t after_start = 0;
    for (int p = 0; p < 5; ++p) {
        after_start += phase_allocations[p];
        note(
            "phase \"" + std::string(phase_names[p]) + "\": " + std::to_string(phase_frames[p]) + " frames, " +
            std::to_string(phase_bytes[p]) + " bytes against a bound of " + std::to_string(phase_bound[p]) + " (" +
            fixed(phase_bound[p] == 0 ? 0.0 : static_cast<double>(phase_bytes[p]) / static_cast<double>(phase_bound[p]),
                  3) +
            "x); " + std::to_string(phase_allocations[p]) + " allocations (" +
            std::to_string(phase_allocated_bytes[p]) + " bytes)");
    }
    note("before the first frame (the terminal host starting): " + std::to_string(records.front().allocations) +
         " allocations (" + std::to_string(records.front().allocated_bytes) + " bytes)");
    // Where each allocation after the first frame fell, against when the pulsing wait began: the
    // tick thread is made once per pulsing wait (std::thread allocates its state), so one there
    // is expected; any other would come back with frames or keys.
    int listed = 0;
    for (std::size_t i = 1; i < records.size() && listed < 5; ++i) {
        const std::uint64_t n = records[i].allocations - records[i - 1].allocations;
        if (n == 0) continue;
        ++listed;
        note(std::to_string(n) + " allocation(s) of " +
             std::to_string(records[i].allocated_bytes - records[i - 1].allocated_bytes) +
             " bytes between frames logged at +" +
             fixed(static_cast<double>(records[i - 1].at_us - records.front().at_us) / 1e6, 3) + " s and +" +
             fixed(static_cast<double>(records[i].at_us - records.front().at_us) / 1e6, 3) +
             " s; the pulsing wait's first frame reached the pty at +" +
             fixed(static_cast<double>(pulse_start_us - records.front().at_us) / 1e6, 3) + " s");
    }
    std::size_t frames_after_pulse = 0;
    for (const Priced& p : priced)
        if (p.phase > 0) ++frames_after_pulse;
    const std::uint64_t after_pulse = after_start - phase_allocations[0];
    add("Memory: allocations to the pulse's end (" + std::to_string(phase_frames[0]) + " frames; 1: tick thread)",
        static_cast<double>(phase_allocations[0]), Sense::at_most, 1.0, "", 0);
    add("Memory: allocations, intro to exit (" + std::to_string(frames_after_pulse) + " frames)",
        static_cast<double>(after_pulse), Sense::zero, 0.0, "", 0);

    if (!frames_csv.empty()) {
        std::ofstream csv(frames_csv);
        csv << "frame,at_us,phase,kind,changed_cells,bytes,bound,naive\n";
        const char* kinds[] = {"other", "pulse", "ticker", "fade"};
        for (std::size_t k = 0; k < priced.size(); ++k) {
            const Priced& p = priced[k];
            csv << k << ',' << records[p.record].at_us - records.front().at_us << ',' << p.phase << ',' << kinds[p.kind]
                << ',' << p.changed << ',' << p.bytes << ',' << p.bound << ',' << p.naive << '\n';
        }
        note("per-frame figures written to " + frames_csv);
    }
}

// --- session 1b: the same start in palette mode, the queries answered --------------------------

// The bench build in a terminal that answers the start-up queries and is known to recolour shown
// cells (VTE), so the host draws through the terminal's palette: the splash, its fade and the
// pulsing wait, then Exit from the carousel. Its frames are re-encoded through a Renderer in palette mode to pair
// each with its bytes on the pty.
void palette_session(const fs::path& work) {
    const fs::path log = work / "palette-frames.log";
    const fs::path files = work / "files-palette";
    fs::create_directories(files);
    std::string output;
    std::vector<OutputFrame> output_frames;
    std::uint64_t pulse_start_us = 0;
    double first_frame_ms = 0.0, answer_ms = 0.0;
    {
        SessionOptions options{
            TELVO_APPGEN_BENCH,
            files.string(),
            {std::string(frame_log_variable) + "=" + log.string(), "VTE_VERSION=7006", "TERM=xterm-256color"}};
        options.answer_queries = true;
        PtySession session(options);
        const std::size_t pulse = session.wait_silences(2500, 1, 0, monotonic_us() + ms(15'000));
        if (pulse == 0) fail("palette session: the pulsing wait did not begin");
        if (session.answered_us() == 0) fail("palette session: the program sent no queries");
        pulse_start_us = session.frames()[pulse].at_us;
        first_frame_ms = static_cast<double>(session.frames()[0].at_us - session.started_us()) / 1000.0;
        answer_ms = static_cast<double>(session.answered_us() - session.started_us()) / 1000.0;
        session.run_for_ms(2000);
        session.type(" ");
        // The carousel stands at Exit.
        wait_carousel(session, session.frames().size());
        session.run_for_ms(300);
        session.type("\r");
        session.run_for_ms(900);
        session.type(" ");
        if (!session.wait_exit(monotonic_us() + ms(5000))) fail("palette session: the program did not end");
        output = session.output();
        output_frames = session.frames();
    }
    const std::vector<FrameRecord> records = read_frame_log(log);
    if (records.size() < 2 || records.back().kind != RecordKind::end)
        fail("palette session: the frame log is incomplete");

    RenderOptions options;
    options.colour_mode = ColourMode::truecolor;
    options.terminal_palette = true;
    options.synchronized_updates = true;
    options.cursor_colour = true;
    Renderer renderer(options);
    std::size_t next_output = 0, mismatched = 0, pulse_frames = 0, pulse_largest = 0, pulse_bytes = 0;
    std::size_t fade_steps = 0, fade_bytes = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FrameRecord& r = records[i];
        if (r.kind != RecordKind::frame) continue;
        const Frame frame{r.cells, r.palette, r.cursor_column, r.cursor_row, r.cursor_visible != 0};
        const std::string_view bytes = renderer.render(frame, 80, 25);
        if (bytes.empty()) continue;
        if (next_output >= output_frames.size()) fail("palette session: more frames logged than reached the terminal");
        const OutputFrame& shown = output_frames[next_output++];
        const std::string_view written(output.data() + shown.begin, shown.end - shown.begin);
        if (written != bytes) ++mismatched;
        if (i == 0) continue;
        const FrameRecord& before = records[i - 1];
        const bool same_cells = std::memcmp(before.cells, r.cells, sizeof r.cells) == 0;
        const bool same_palette = std::memcmp(before.palette, r.palette, sizeof r.palette) == 0;
        const bool only_entry_0 =
            std::memcmp(before.palette + 1, r.palette + 1, sizeof r.palette - sizeof r.palette[0]) == 0;
        if (!same_cells || same_palette) continue;
        if (only_entry_0 && shown.at_us >= pulse_start_us) {
            ++pulse_frames;
            pulse_bytes += written.size();
            pulse_largest = std::max(pulse_largest, written.size());
        } else if (!only_entry_0 && shown.at_us < pulse_start_us) {
            ++fade_steps;
            fade_bytes += written.size();
        }
    }
    note("palette mode (VTE_VERSION=7006, the queries answered: DECRPM 2026 reset, OSC 4 colour 0 black, DA1): " +
         std::to_string(output_frames.size()) + " frames; " +
         (mismatched == 0 ? std::string("the re-encoded frames match the pty's bytes exactly")
                          : std::to_string(mismatched) + " re-encoded frames DIFFER from the pty's bytes"));
    if (pulse_frames == 0 || fade_steps == 0) fail("palette session: no pulse or no fade seen");
    // One OSC 4 and the update's marks: a pulse frame changes one palette entry.
    add("Palette mode: largest pulse frame", static_cast<double>(pulse_largest), Sense::at_most,
        static_cast<double>(16 + Renderer::palette_entry_bytes), " B", 0);
    note("pulse frame: palette mode " + std::to_string(pulse_largest) + " bytes at most (mean " +
         fixed(static_cast<double>(pulse_bytes) / static_cast<double>(pulse_frames), 1) + " over " +
         std::to_string(pulse_frames) + " frames); direct colour " + std::to_string(direct_colour.pulse_largest) +
         " bytes at most, its worst " + std::to_string(direct_colour.pulse_worst_bytes) + " against a lower bound of " +
         std::to_string(direct_colour.pulse_worst_bound) + " for cells redrawn");
    // Each step at most every one of the 16 entries, with the marks.
    add("Palette mode: the fade's bytes, 30 steps (" + std::to_string(fade_steps) + " change)",
        static_cast<double>(fade_bytes), Sense::at_most,
        static_cast<double>(fade_steps * (16 + 16 * Renderer::palette_entry_bytes)), " B", 0);
    add("Direct colour: the fade's bytes, 30 steps (" + std::to_string(direct_colour.fade_steps) + " change) / bound",
        direct_colour.fade_bound == 0
            ? 0.0
            : static_cast<double>(direct_colour.fade_bytes) / static_cast<double>(direct_colour.fade_bound),
        Sense::at_most, 1.3, "x", 3);
    // The fade's last steps find every entry exact already: they change nothing and send nothing.
    note("fade: palette mode " + std::to_string(fade_bytes) + " bytes in the " + std::to_string(fade_steps) +
         " of its 30 steps that change the palette; direct colour " + std::to_string(direct_colour.fade_bytes) +
         " bytes in " + std::to_string(direct_colour.fade_steps) + " steps (lower bound " +
         std::to_string(direct_colour.fade_bound) + ")");
    // The queries answered at once: the start must not wait out the fence of 100 ms.
    add("Start-up: start to first frame, queries answered", first_frame_ms, Sense::at_most, 100.0, " ms", 1);
    note("start-up: the queries answered " + fixed(answer_ms, 1) + " ms after the start, the first frame at " +
         fixed(first_frame_ms, 1) + " ms; unanswered (session 1) the first frame at " +
         fixed(direct_colour.first_frame_ms, 1) + " ms");
}

// --- session 2: CPU, pacing, latency, memory, from telvo-appgen itself -----------------------

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const double position = fraction * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(position));
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}

struct CpuWindow {
    double percent;
    std::uint64_t ticks;
    double seconds;
};

CpuWindow measure_cpu(PtySession& session, int window_ms) {
    const std::uint64_t t0 = monotonic_us();
    const std::uint64_t c0 = cpu_ns(session.pid());
    const std::uint64_t k0 = cpu_ticks(session.pid());
    session.run_for_ms(window_ms);
    const std::uint64_t t1 = monotonic_us();
    const std::uint64_t c1 = cpu_ns(session.pid());
    const std::uint64_t k1 = cpu_ticks(session.pid());
    return CpuWindow{100.0 * static_cast<double>(c1 - c0) / (1000.0 * static_cast<double>(t1 - t0)), k1 - k0,
                     static_cast<double>(t1 - t0) / 1e6};
}

std::string cpu_note(const char* where, const CpuWindow& w) {
    return std::string("CPU ") + where + ": " + fixed(w.percent, 3) + "% over " + fixed(w.seconds, 1) +
           " s by schedstat; utime+stime " + std::to_string(w.ticks) + " ticks of 1/" +
           std::to_string(::sysconf(_SC_CLK_TCK)) + " s";
}

void program_session(const fs::path& work) {
    const fs::path files = work / "files-2";
    fs::create_directories(files);
    PtySession session(SessionOptions{TELVO_APPGEN, files.string(), {}});

    // The pulsing key wait.
    const std::size_t pulse = session.wait_silences(2500, 1, 0, monotonic_us() + ms(15'000));
    if (pulse == 0) fail("session 2: the pulsing wait did not begin");
    session.run_for_ms(500);
    const CpuWindow pulse_cpu = measure_cpu(session, 5000);
    add("CPU: pulsing key wait", pulse_cpu.percent, Sense::at_most, 2.0, "%", 3);
    note(cpu_note("in the pulsing key wait", pulse_cpu));

    // The intro and the carousel: the frames between the silences.
    const std::size_t before_key = session.frames().size();
    session.type(" ");
    const std::size_t intro_first = session.wait_silences(1500, 1, before_key, monotonic_us() + ms(10'000));
    const std::size_t first_pass = wait_carousel(session, before_key);
    const auto& frames = session.frames();
    const std::size_t intro_next = session.wait_silences(1500, 2, before_key, monotonic_us());
    if (intro_first == 0 || intro_next == 0) fail("session 2: the intro was not seen");
    // The intro's last frame is the one the first caption joins; the frame after it follows 2 s.
    const std::size_t intro_last = intro_next - 1;
    const double intro_ms = static_cast<double>(frames[intro_last].at_us - frames[intro_first].at_us) / 1000.0;
    add("Pacing: intro / 1,780 ms", intro_ms / 1780.0, Sense::at_most, 1.01, "x", 4);
    note("intro: " + fixed(intro_ms, 2) + " ms over " + std::to_string(intro_last - intro_first + 1) + " frames");

    constexpr int passes = 200;
    const std::uint64_t cpu0 = cpu_ns(session.pid());
    const std::uint64_t ticks0 = cpu_ticks(session.pid());
    const std::uint64_t wall0 = monotonic_us();
    if (!session.wait_frame_start(first_pass + passes, monotonic_us() + ms(30'000)))
        fail("session 2: the carousel stopped");
    const std::uint64_t wall1 = monotonic_us();
    const std::uint64_t cpu1 = cpu_ns(session.pid());
    const std::uint64_t ticks1 = cpu_ticks(session.pid());
    const double passes_ms =
        static_cast<double>(session.frames()[first_pass + passes].at_us - session.frames()[first_pass].at_us) / 1000.0;
    add("Pacing: 200 carousel passes / 15,000 ms", passes_ms / (passes * 75.0), Sense::at_most, 1.01, "x", 4);
    const CpuWindow carousel_cpu{
        100.0 * static_cast<double>(cpu1 - cpu0) / (1000.0 * static_cast<double>(wall1 - wall0)), ticks1 - ticks0,
        static_cast<double>(wall1 - wall0) / 1e6};
    add("CPU: carousel", carousel_cpu.percent, Sense::at_most, 0.5, "%", 3);
    note("carousel: 200 passes in " + fixed(passes_ms, 2) + " ms; " + cpu_note("in the carousel", carousel_cpu));

    // A form waiting for a key.
    session.type(key_right);
    session.run_for_ms(900);
    session.type("\r");
    session.run_for_ms(900);
    const CpuWindow form_cpu = measure_cpu(session, 5000);
    add("CPU: form waiting for a key", form_cpu.percent, Sense::zero, 0.05, "%", 3);
    note(cpu_note("in a form waiting for a key", form_cpu));

    // Key to screen: a character typed, then erased, 100 times each.
    std::vector<double> latencies;
    for (int k = 0; k < 200; ++k) {
        session.run_for_ms(3);
        const std::size_t before = session.frames().size();
        const std::uint64_t t = session.type(k % 2 == 0 ? "x" : "\x7f");
        if (!session.wait_frame_start(before, t + ms(1000))) fail("session 2: a typed key showed nothing");
        latencies.push_back(static_cast<double>(session.frames()[before].at_us - t) / 1000.0);
        session.wait_frames_complete(t + ms(1000));
    }
    add("Key to screen: median", percentile(latencies, 0.5), Sense::at_most, 1.0, " ms", 3);
    add("Key to screen: 99th percentile", percentile(latencies, 0.99), Sense::at_most, 5.0, " ms", 3);
    note("key to screen over 200 keys: best " + fixed(*std::min_element(latencies.begin(), latencies.end()), 3) +
         " ms, worst " + fixed(*std::max_element(latencies.begin(), latencies.end()), 3) + " ms");

    // A lone Escape closes the form once its 50 ms have passed.
    session.run_for_ms(20);
    const std::size_t before_escape = session.frames().size();
    const std::uint64_t escape = session.type("\x1b");
    if (!session.wait_frame_start(before_escape, escape + ms(1000))) fail("session 2: Escape did not close the form");
    const double escape_ms = static_cast<double>(session.frames()[before_escape].at_us - escape) / 1000.0;
    add("Lone Escape to screen (50 ms timeout + 1 ms)", escape_ms, Sense::at_most, 51.0, " ms", 3);

    // Exit, with the peak resident memory read on the exit screen.
    session.run_for_ms(900);
    session.type(key_left);
    session.run_for_ms(900);
    session.type("\r");
    session.run_for_ms(900);
    const std::uint64_t peak_kib = peak_resident_kib(session.pid());
    session.type(" ");
    if (!session.wait_exit(monotonic_us() + ms(5000))) fail("session 2: the program did not end");
    add("Memory: peak resident (VmHWM)", static_cast<double>(peak_kib) / 1024.0, Sense::at_most, 3.5, " MiB", 2);
    if (!WIFEXITED(session.exit_status()) || WEXITSTATUS(session.exit_status()) != 0)
        note("session 2: the program did NOT end with status 0");
}

// --- session 2b: a pulse frame against its floor ---------------------------------------------

// telvo-appgen in its pulsing wait, in direct colour and in palette mode, beside the floor
// program writing the same frames (the program's own, taken from its output) at the same rate:
// each frame's CPU time for both, over the same windows, both running at once.
struct PulseCost {
    double program_us = 0.0, floor_us = 0.0, ratio = 0.0;
};

PulseCost pulse_against_floor(const fs::path& work, bool palette_mode) {
    const char* what = palette_mode ? "pulse in palette mode" : "pulse in direct colour";
    const fs::path files = work / (palette_mode ? "files-pulse-palette" : "files-pulse");
    fs::create_directories(files);
    SessionOptions options{TELVO_APPGEN, files.string(), {}};
    if (palette_mode) {
        options.environment = {"VTE_VERSION=7006", "TERM=xterm-256color"};
        options.answer_queries = true;
    }
    PtySession program(options);
    if (program.wait_silences(2500, 1, 0, monotonic_us() + ms(15'000)) == 0)
        fail(std::string(what) + ": the pulsing wait did not begin");
    program.run_for_ms(500);
    // One whole turn of the pulse, 64 grey levels, as the floor's frames.
    const std::size_t first = program.frames().size();
    program.run_for_ms(64 * 15 + 100);
    const fs::path frames_file = work / (palette_mode ? "floor-palette.frames" : "floor-direct.frames");
    std::size_t taken = 0, bytes = 0;
    {
        std::ofstream out(frames_file, std::ios::binary);
        for (std::size_t k = first; k < program.frames().size() && taken < 64; ++k) {
            const OutputFrame& frame = program.frames()[k];
            if (frame.end == 0) continue;
            const auto length = static_cast<std::uint32_t>(frame.end - frame.begin);
            out.write(reinterpret_cast<const char*>(&length), sizeof length);
            out.write(program.output().data() + frame.begin, length);
            ++taken;
            bytes += length;
        }
    }
    if (taken < 32) fail(std::string(what) + ": too few frames to copy");
    PtySession floor(SessionOptions{TELVO_PULSE_FLOOR, files.string(),
                                    {"TELVO_PULSE_FLOOR_FRAMES=" + frames_file.string()}});
    PtySession::run_together_until({&program, &floor}, monotonic_us() + ms(500));
    // On a shared machine one CPU can cost a third more than another for the same work, and a
    // process tends to stay on the CPU it woke on. So the two run on two CPUs of their own and
    // change places between the windows of a pair: each pair's ratio has both on both CPUs for
    // the same time. The bench itself, which reads both terminals, keeps to the other CPUs. With
    // a single CPU they share it.
    const std::vector<int> cpus = allowed_cpus();
    const bool placed = cpus.size() >= 2;
    const std::vector<int> first_cpu{placed ? cpus[cpus.size() - 1] : 0},
        second_cpu{placed ? cpus[cpus.size() - 2] : 0};
    if (placed && cpus.size() >= 3) run_on_cpus(::getpid(), std::vector<int>(cpus.begin(), cpus.end() - 2));
    // Three pairs of windows; the ratio of each pair's costs, and its median.
    std::vector<double> program_us, floor_us, ratios, tick_us;
    for (int pair = 0; pair < 3; ++pair) {
        double program_pair = 0.0, floor_pair = 0.0;
        for (int half = 0; half < 2; ++half) {
            if (placed) {
                run_on_cpus(program.pid(), half == 0 ? first_cpu : second_cpu);
                run_on_cpus(floor.pid(), half == 0 ? second_cpu : first_cpu);
                PtySession::run_together_until({&program, &floor}, monotonic_us() + ms(200));
            }
            const std::uint64_t p0 = cpu_ns(program.pid()), f0 = cpu_ns(floor.pid());
            const std::uint64_t t0 = thread_cpu_ns(program.pid(), "telvo-tick");
            const std::size_t pn0 = program.frames().size(), fn0 = floor.frames().size();
            PtySession::run_together_until({&program, &floor}, monotonic_us() + ms(2500));
            const std::uint64_t p1 = cpu_ns(program.pid()), f1 = cpu_ns(floor.pid());
            const std::uint64_t t1 = thread_cpu_ns(program.pid(), "telvo-tick");
            const std::size_t pn = program.frames().size() - pn0, fn = floor.frames().size() - fn0;
            if (pn < 100 || fn < 100) fail(std::string(what) + ": the frames stopped");
            program_pair += static_cast<double>(p1 - p0) / 1000.0 / static_cast<double>(pn);
            floor_pair += static_cast<double>(f1 - f0) / 1000.0 / static_cast<double>(fn);
            tick_us.push_back(static_cast<double>(t1 - t0) / 1000.0 / static_cast<double>(pn));
        }
        program_us.push_back(program_pair / 2.0);
        floor_us.push_back(floor_pair / 2.0);
        ratios.push_back(program_pair / floor_pair);
    }
    if (placed) run_on_cpus(::getpid(), cpus);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    PulseCost cost{median(program_us), median(floor_us), median(ratios)};
    std::string each;
    for (std::size_t k = 0; k < ratios.size(); ++k)
        each += (k == 0 ? "" : ", ") + fixed(program_us[k], 1) + "/" + fixed(floor_us[k], 1);
    note(std::string(what) + ": " + fixed(cost.program_us, 1) + " us of CPU a frame against the floor's " +
         fixed(cost.floor_us, 1) + " us (medians of three pairs of windows of 2.5 s, the two " +
         (placed ? "changing places between CPUs " + std::to_string(first_cpu[0]) + " and " +
                       std::to_string(second_cpu[0]) + " within a pair"
                 : std::string("sharing the one CPU")) +
         "; program/floor: " + each + "), of the program's " + fixed(median(tick_us), 1) + " us the tick thread's; " +
         std::to_string(taken) + " frames of the program's copied, " +
         fixed(static_cast<double>(bytes) / static_cast<double>(taken), 0) + " bytes each on average");
    return cost;
}

void pulse_cost_sessions(const fs::path& work) {
    const PulseCost direct = pulse_against_floor(work, false);
    add("CPU: pulse frame, direct colour / its floor", direct.ratio, Sense::at_most, 1.6, "x", 3);
    const PulseCost palette = pulse_against_floor(work, true);
    add("CPU: pulse frame, palette mode / its floor", palette.ratio, Sense::at_most, 1.3, "x", 3);
}

// --- session 3: Ctrl-C behind a long paste ---------------------------------------------------

// A 2 MiB paste in the carousel, which takes about thirteen keys a second, then Ctrl-C: the time
// from the Ctrl-C to the program's end. The bench build runs, for the frame log's count of the
// keyboard bytes the terminal host dropped.
void paste_session(const fs::path& work) {
    const fs::path log = work / "paste-frames.log";
    const fs::path files = work / "files-3";
    fs::create_directories(files);
    PtySession session(
        SessionOptions{TELVO_APPGEN_BENCH, files.string(), {std::string(frame_log_variable) + "=" + log.string()}});
    const std::size_t pulse = session.wait_silences(2500, 1, 0, monotonic_us() + ms(15'000));
    if (pulse == 0) fail("session 3: the pulsing wait did not begin");
    const std::size_t before_key = session.frames().size();
    session.type(" ");
    wait_carousel(session, before_key);
    session.run_for_ms(300);
    std::string paste(2U << 20, ' ');
    for (std::size_t i = 0; i < paste.size(); ++i) paste[i] = static_cast<char>('a' + i % 26);
    const std::uint64_t paste_start = session.type(paste);
    const std::uint64_t interrupt = session.type("\x03");
    if (!session.wait_exit(interrupt + ms(30'000))) fail("session 3: Ctrl-C after the paste did not end the program");
    const std::uint64_t ended = monotonic_us();
    const double to_end_ms = static_cast<double>(ended - interrupt) / 1000.0;
    add("Ctrl-C after a 2 MiB paste to the end", to_end_ms, Sense::at_most, 1000.0, " ms", 1);
    std::uint32_t dropped = 0;
    {
        std::ifstream in(log, std::ios::binary);
        FrameRecord r;
        while (in.read(reinterpret_cast<char*>(&r), sizeof r)) dropped = r.input_dropped;
    }
    const int status = session.exit_status();
    note("paste: 2,097,152 bytes typed in " + fixed(static_cast<double>(interrupt - paste_start) / 1000.0, 1) +
         " ms; the keyboard bytes dropped beyond the read-ahead, as last logged: " + std::to_string(dropped) +
         (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT ? "; ended by SIGINT (status 130)"
                                                            : "; did NOT end by SIGINT"));
}

// --- the door: the program as a board's door, over a telnet socket ---------------------------

// telvo-appgen --door over a socket pair, the bench playing the board and the caller's client: it
// writes door32.sys with the door's end of the pair, reads all the door sends (the telnet offers
// included), and answers the device attributes request as CTerm does when asked to; to telnet it
// answers nothing else, as a client that ignores the offers.
class DoorSession {
public:
    DoorSession(const fs::path& directory, bool answer_as_cterm) : cterm_(answer_as_cterm) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) fail("socketpair");
        started_us_ = monotonic_us();
        pid_ = ::fork();
        if (pid_ < 0) fail("fork");
        if (pid_ == 0) {
            ::close(fds[0]);
            if (::chdir(directory.c_str()) != 0) std::_Exit(126);
            const std::string drop = "2\r\n" + std::to_string(fds[1]) +
                                     "\r\n0\r\nBench Board\r\n1\r\nBench Caller\r\nBench\r\n10\r\n30\r\n1\r\n1\r\n";
            std::ofstream(directory / "door32.sys", std::ios::binary) << drop;
            ::execl(TELVO_APPGEN, TELVO_APPGEN, "--door=door32.sys", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        socket_ = fds[0];
        ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
        output_.reserve(8U << 20);
    }
    ~DoorSession() {
        if (status_ == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
        if (socket_ >= 0) ::close(socket_);
    }
    DoorSession(const DoorSession&) = delete;
    DoorSession& operator=(const DoorSession&) = delete;

    std::uint64_t type(const std::string& bytes) {
        const std::uint64_t at = monotonic_us();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                run_for_ms(1);
            } else {
                fail("door session: the door's socket took no keys");
            }
        }
        return at;
    }
    void run_until(std::uint64_t deadline_us) {
        while (!closed_) {
            const std::uint64_t now = monotonic_us();
            if (now >= deadline_us) return;
            pollfd readable{socket_, POLLIN, 0};
            const int wait_ms = static_cast<int>(std::min<std::uint64_t>((deadline_us - now + 999) / 1000, 50));
            if (::poll(&readable, 1, wait_ms) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(socket_, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN) continue;
                closed_ = true;
                return;
            }
            reads_.push_back({monotonic_us(), output_.size()});
            output_.append(buffer, static_cast<std::size_t>(n));
            if (first_frame_us_ == 0 && output_.find("\x1b[2J") != std::string::npos) first_frame_us_ = reads_.back().at_us;
            if (cterm_ && !answered_ && output_.find("\x1b[c") != std::string::npos) {
                answered_ = true;
                type("\x1b[=67;84;101;114;109;1;316c");
            }
        }
    }
    void run_for_ms(int milliseconds) { run_until(monotonic_us() + ms(milliseconds)); }
    bool wait_exit(std::uint64_t deadline_us) {
        run_until(deadline_us);
        while (monotonic_us() < deadline_us) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) return true;
            ::usleep(10'000);
        }
        return false;
    }
    const std::string& output() const { return output_; }
    struct Read {
        std::uint64_t at_us;
        std::size_t offset;
    };
    const std::vector<Read>& reads() const { return reads_; }
    std::uint64_t started_us() const { return started_us_; }
    std::uint64_t first_frame_us() const { return first_frame_us_; }
    int exit_status() const { return status_; }

private:
    bool cterm_;
    bool answered_ = false;
    pid_t pid_ = -1;
    int socket_ = -1;
    int status_ = -1;
    bool closed_ = false;
    std::uint64_t started_us_ = 0;
    std::uint64_t first_frame_us_ = 0;
    std::string output_;
    std::vector<Read> reads_;
};

// Reads until `count` times the output has been still for `gap_ms` and then moved again.
template <typename Session>
void wait_after_silences(Session& session, int gap_ms, int count, const char* what) {
    for (int k = 0; k < count; ++k) {
        const std::uint64_t deadline = monotonic_us() + ms(20'000);
        std::size_t size = session.output().size();
        std::uint64_t changed = monotonic_us();
        for (;;) {
            session.run_for_ms(20);
            const std::uint64_t now = monotonic_us();
            if (session.output().size() != size) {
                if (now - changed >= ms(gap_ms)) break;  // moved again after the silence
                size = session.output().size();
                changed = now;
            }
            if (now > deadline) fail(std::string(what) + ": no silence of " + std::to_string(gap_ms) + " ms");
        }
    }
}

// The same keys at the same times for the terminal and the door: the splash's pulsing wait, the
// carousel, every role, the Artist form filled in and saved, the exit screen.
template <typename Session>
void type_the_session(Session& session, const char* what) {
    wait_after_silences(session, 2500, 1, what);  // the pause after the fade, then the pulse
    session.run_for_ms(300);
    session.type(" ");
    wait_after_silences(session, 900, 3, what);  // the intro's silences, then the carousel
    session.run_for_ms(300);
    for (int k = 0; k < 9; ++k) {
        session.type(key_right);
        session.run_for_ms(900);
    }
    session.type("\r");
    session.run_for_ms(600);
    const int fields = field_count(0);
    for (int f = 0; f < fields; ++f) {
        session.type(f == 0 ? "Ab" : "bench");
        session.run_for_ms(30);
        session.type("\r");
        session.run_for_ms(30);
    }
    session.type("y");
    session.run_for_ms(1200);
    session.type(key_left);
    session.run_for_ms(900);
    session.type("\r");
    session.run_for_ms(900);
    session.type(" ");
    if (!session.wait_exit(monotonic_us() + ms(5000))) fail(std::string(what) + ": the program did not end");
}

void door_sessions(const fs::path& work) {
    // The terminal program in its 16 colours, the nearest to what a door sends, for the same keys.
    const fs::path terminal_files = work / "files-terminal-16";
    const fs::path door_files = work / "files-door";
    fs::create_directories(terminal_files);
    fs::create_directories(door_files);
    std::size_t terminal_bytes = 0, door_bytes = 0;
    double first_frame_ms = 0;
    {
        PtySession session(SessionOptions{TELVO_APPGEN,
                                          terminal_files.string(),
                                          {"TERM=xterm", "COLORTERM=", "XTERM_VERSION=", "VTE_VERSION=",
                                           "KONSOLE_VERSION=", "KITTY_WINDOW_ID=", "WEZTERM_EXECUTABLE=", "MLTERM=",
                                           "TERM_PROGRAM=", "WT_SESSION=", "TMUX=", "STY="}});
        type_the_session(session, "door session, the terminal's half");
        terminal_bytes = session.output().size();
    }
    {
        DoorSession session(door_files, false);
        type_the_session(session, "door session");
        door_bytes = session.output().size();
        if (session.first_frame_us() == 0) fail("door session: no frame");
        first_frame_ms = static_cast<double>(session.first_frame_us() - session.started_us()) / 1000.0;
        if (!(WIFEXITED(session.exit_status()) && WEXITSTATUS(session.exit_status()) == 0))
            note("door session: the door did NOT end with status 0");
    }
    const bool same_file = fs::exists(terminal_files / "Ab-Artist.app") && fs::exists(door_files / "Ab-Artist.app") &&
                           fs::file_size(door_files / "Ab-Artist.app") == 2000;
    add("Door: session bytes / the terminal's in 16 colours, same keys",
        static_cast<double>(door_bytes) / static_cast<double>(terminal_bytes), Sense::at_most, 1.0, "x", 3);
    note("door session: " + std::to_string(door_bytes) + " bytes (telnet offers and IAC doubling included), the "
         "terminal in 16 colours " + std::to_string(terminal_bytes) + " for the same keys" +
         (same_file ? "; both saved Ab-Artist.app" : "; Ab-Artist.app was NOT saved by both"));
    add("Door: start to first frame, a client that answers nothing", first_frame_ms, Sense::at_most, 150.0, " ms", 1);

    // A CTerm client: palette mode; the pulse is one OSC 4 a frame.
    const fs::path cterm_files = work / "files-cterm";
    fs::create_directories(cterm_files);
    DoorSession session(cterm_files, true);
    wait_after_silences(session, 2500, 1, "CTerm door session");
    // The first frame after the pause shows the prompt's cells; the pulse frames follow it.
    session.run_for_ms(5);
    const std::size_t from = session.reads().size();
    session.run_for_ms(2000);
    // Frames are the bursts of reads: a pulse frame each VGA frame (about 14 ms), its bytes together.
    const auto& reads = session.reads();
    if (reads.size() <= from + 1) fail("CTerm door session: no pulse");
    std::size_t largest = 0, frames = 0, frame_start = reads[from].offset;
    for (std::size_t i = from + 1; i <= reads.size(); ++i) {
        const bool end = i == reads.size() || reads[i].at_us - reads[i - 1].at_us > 5'000;
        if (!end) continue;
        const std::size_t stop = i == reads.size() ? session.output().size() : reads[i].offset;
        largest = std::max(largest, stop - frame_start);
        ++frames;
        frame_start = stop;
    }
    const bool palette = session.output().find("\x1b]4;") != std::string::npos;
    session.type("\x03");
    session.wait_exit(monotonic_us() + ms(3000));
    if (!palette) fail("CTerm door session: no palette mode");
    add("Door, CTerm's palette: largest pulse frame", static_cast<double>(largest), Sense::at_most, 42.0, " B", 0);
    note("CTerm door session: " + std::to_string(frames) + " pulse frames in 2 s, the largest " +
         std::to_string(largest) + " bytes; ended by Ctrl-C from the client" +
         (WIFSIGNALED(session.exit_status()) && WTERMSIG(session.exit_status()) == SIGINT ? " (SIGINT)" : " (NOT SIGINT)"));
}

// --- the core on the headless host ---------------------------------------------------------

void headless_core_allocations(const fs::path& work) {
    const fs::path dir = work / "headless";
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    HeadlessHost host;
    host.record_sleeps(false);
    testing::script_every_form_saved(host);
    const auto before = testing::allocations_so_far();
    const testing::RunResult result = testing::run_program(host);
    const auto after = testing::allocations_so_far();
    fs::current_path(previous);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.file_size() == 2000) ++files;
    if (!result.ended || files != 7) note("headless run: did NOT end normally with seven files saved");
    add("Memory: core allocations, headless run", static_cast<double>(after.calls - before.calls), Sense::zero, 0.0, "",
        0);
    note("headless run: every role's form filled and saved, " + std::to_string(host.present_count()) + " frames");
}

void print_machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown";
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname name{};
    ::uname(&name);
    std::printf("Machine: %ld CPUs (nproc %ld), %s, Linux %s\n", ::sysconf(_SC_NPROCESSORS_CONF),
                ::sysconf(_SC_NPROCESSORS_ONLN), model.c_str(), name.release);
}

}  // namespace
}  // namespace telvo::bench

int main(int argc, char** argv) {
    using namespace telvo::bench;
    std::string frames_csv;
    bool pulse_only = false;  // the pulse against its floor alone
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames_csv = argv[++i];
        } else if (std::strcmp(argv[i], "--pulse") == 0) {
            pulse_only = true;
        } else {
            std::fprintf(stderr, "usage: %s [--frames FILE.csv | --pulse]\n", argv[0]);
            return 2;
        }
    }
    print_machine();
    const fs::path work = make_temp_directory();
    int status = 0;
    try {
        if (pulse_only) {
            std::printf("Session 2b: the pulse against its floor, in direct colour and palette mode (about 40 s)\n");
            pulse_cost_sessions(work);
            fs::remove_all(work);
            table.print();
            return table.all_met() ? 0 : 3;
        }
        std::printf("Session 1: the bench build, for bytes and allocations (about 30 s)\n");
        std::fflush(stdout);
        output_session(work, frames_csv);
        std::printf("Session 1b: the bench build in palette mode, the queries answered (about 15 s)\n");
        std::fflush(stdout);
        palette_session(work);
        std::printf("Session 2: telvo-appgen, for CPU, pacing, latency and memory (about 45 s)\n");
        std::fflush(stdout);
        program_session(work);
        std::printf("Session 2b: the pulse against its floor, in direct colour and palette mode (about 40 s)\n");
        std::fflush(stdout);
        pulse_cost_sessions(work);
        std::printf("Session 3: Ctrl-C behind a 2 MiB paste (about 10 s)\n");
        std::fflush(stdout);
        paste_session(work);
        std::printf("Session 4: the door over a socket, against the terminal in 16 colours (about 60 s)\n");
        std::fflush(stdout);
        door_sessions(work);
        headless_core_allocations(work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        status = 1;
    }
    fs::remove_all(work);
    table.print();
    if (!table.all_met() && status == 0) status = 3;
    return status;
}
