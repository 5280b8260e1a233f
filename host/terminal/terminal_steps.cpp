#include "host/terminal/terminal_steps.hpp"

#include <iterator>
#include <string_view>

namespace telvo {

namespace {

// Each step: the sequence that takes part of the terminal, the one that gives it back, and
// whether the terminal at hand has it.
struct Step {
    std::string_view take;
    std::string_view give_back;
    bool StepChoice::* where;  // null: everywhere
};
constexpr Step steps[] = {
    // The alternate screen: the user's own screen comes back as it was.
    {"\x1b[?1049h", "\x1b[?1049l", &StepChoice::alternate_screen},
    // The screen cleared and the cursor home before it is left: where there is no alternate
    // screen (the Linux console, GNU screen without altscreen, a board's client) no art stays
    // behind and the last lines start on a row of their own; elsewhere it clears only the
    // program's screen.
    {"", "\x1b[H\x1b[2J", nullptr},
    // Autowrap off, so that the bottom-right cell never scrolls the screen.
    {"\x1b[?7l", "\x1b[?7h", nullptr},
    // The cursor hidden until a frame shows it.
    {"\x1b[?25l", "\x1b[?25h", nullptr},
    // DECSCUSR 0: the cursor shape the user has by default (frames set the underline).
    {"", "\x1b[0 q", &StepChoice::cursor_shape},
    // The colours of the last frame.
    {"", "\x1b[0m", nullptr},
    // The Linux console's own palette.
    {"", "\x1b]R", &StepChoice::console_palette},
    // OSC 104 for each of the 16 entries frames set by OSC 4: the user's own palette. One by
    // one, since st takes an OSC 104 without an entry as nothing.
    {"",
     "\x1b]104;0\x1b\\\x1b]104;1\x1b\\\x1b]104;2\x1b\\\x1b]104;3\x1b\\\x1b]104;4\x1b\\\x1b]104;5\x1b\\\x1b]104;"
     "6\x1b\\\x1b]104;7\x1b\\"
     "\x1b]104;8\x1b\\\x1b]104;9\x1b\\\x1b]104;10\x1b\\\x1b]104;11\x1b\\\x1b]104;12\x1b\\\x1b]104;13\x1b\\\x1b]104;"
     "14\x1b\\\x1b]104;15\x1b\\",
     &StepChoice::terminal_palette},
    // OSC 104 without an entry: a CTerm client's whole palette, as it was.
    {"", "\x1b]104\x1b\\", &StepChoice::client_palette},
    // OSC 112: the user's own cursor colour, where frames set it by OSC 12.
    {"", "\x1b]112\x1b\\", &StepChoice::cursor_colour},
    // A synchronized update cut short by a crash; not where frames have no marks (st prints an
    // error for a mode it does not know).
    {"", "\x1b[?2026l", &StepChoice::synchronized_updates},
};

constexpr bool room_for_every_step() {
    std::size_t take = 0;
    std::size_t give_back = 0;
    for (const Step& step : steps) {
        take += step.take.size();
        give_back += step.give_back.size();
    }
    return take <= sizeof StepBytes{}.bytes && give_back <= sizeof StepBytes{}.bytes;
}
// Any choice sends some of the steps, so the buffers hold whatever is chosen.
static_assert(room_for_every_step(), "a step buffer holds every step at once");

bool applies(const Step& step, const StepChoice& choice) { return step.where == nullptr || choice.*step.where; }

void append(StepBytes& out, std::string_view bytes) {
    for (const char c : bytes) out.bytes[out.length++] = c;
}

}  // namespace

StepChoice steps_for(const RenderOptions& options, bool linux_console) {
    const bool ansi_bbs = options.sequences == Sequences::ansi_bbs;
    StepChoice choice;
    choice.alternate_screen = !ansi_bbs;
    choice.cursor_shape = !ansi_bbs && !linux_console;
    choice.console_palette = options.console_palette;
    choice.terminal_palette = options.terminal_palette && !ansi_bbs;
    choice.client_palette = options.terminal_palette && ansi_bbs;
    choice.cursor_colour = options.cursor_colour;
    choice.synchronized_updates = options.synchronized_updates;
    return choice;
}

StepBytes take_bytes(const StepChoice& choice) {
    StepBytes out{};
    for (const Step& step : steps)
        if (applies(step, choice)) append(out, step.take);
    return out;
}

StepBytes give_back_bytes(const StepChoice& choice) {
    StepBytes out{};
    for (std::size_t i = std::size(steps); i > 0; --i)
        if (applies(steps[i - 1], choice)) append(out, steps[i - 1].give_back);
    return out;
}

}  // namespace telvo
