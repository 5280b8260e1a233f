// What the terminal host's files share of its signal handling (terminal_signals.cpp): a bit for
// each signal in the mask the handlers record into, and the block that lets the terminal be set
// while the shell owns it.
#pragma once

#include <signal.h>

#include <cassert>
#include <cstdint>

namespace telvo {

// The pending mask has one bit per signal number.
using SignalMask = std::uint64_t;
static_assert(NSIG - 1 <= 64, "every signal number has a bit in the pending mask");
constexpr SignalMask signal_bit(int signal_number) {
    assert(signal_number > 0 && signal_number < NSIG);
    return SignalMask{1} << static_cast<unsigned>(signal_number - 1);
}

// The terminal may already belong to the shell when it is given back (the user stopped a
// wrapper script first, say): with SIGTTOU blocked, the mode is set rather than the program
// stopped half-way. Async-signal-safe; `previous` is the mask to set again after.
void block_terminal_stops(sigset_t& previous);

}  // namespace telvo
