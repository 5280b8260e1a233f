// The steps that take the terminal after raw mode (the alternate screen, autowrap off, the cursor
// hidden) and those that give it back, for the terminal at hand: assembled, whenever what the
// frames use changes, into fixed buffers, since the crash handler can do no more than write() a
// buffer it finds ready. The steps with nothing to send at the start stand for state the frames
// change (their colours, the palette, the cursor's shape and colour, a synchronized update).
#pragma once

#include <cstddef>

#include "host/ansi/renderer.hpp"

namespace telvo {

// What the steps differ on, from the options frames are drawn with.
struct StepChoice {
    bool alternate_screen = true;  // none on an ANSI-BBS client: its screen is cleared instead
    bool cursor_shape = true;  // frames set DECSCUSR: not on the Linux console or an ANSI-BBS client
    bool console_palette = false;  // the Linux console's own palette sequence
    bool terminal_palette = false;  // a terminal emulator's 16 entries, by OSC 4
    bool client_palette = false;  // an ANSI-BBS client's (CTerm's) palette, by OSC 4
    bool cursor_colour = false;  // OSC 12
    bool synchronized_updates = false;  // mode 2026's marks around frames
};
StepChoice steps_for(const RenderOptions& options, bool linux_console);

// A byte string with its length, in room enough for every step at once.
struct StepBytes {
    char bytes[256];
    std::size_t length;
};
// What taking the terminal sends, the steps in order.
StepBytes take_bytes(const StepChoice& choice);
// What giving it back sends: every step's inverse, in reverse.
StepBytes give_back_bytes(const StepChoice& choice);

}  // namespace telvo
