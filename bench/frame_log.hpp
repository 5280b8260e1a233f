// The frame log of the bench build of the program: one record for every frame the program asks
// the terminal host to show that differs from the one before, and one at the end. Each record
// also carries how many times operator new had been called in the whole process by then, so the
// bench can tell in which part of the run anything was allocated.
#pragma once

#include <cstdint>

#include "console/cell.hpp"

namespace telvo::bench {

// The bench build writes the log to the file this names; without it the build runs as the normal
// program does (allocations are still counted, and go nowhere).
inline constexpr const char frame_log_variable[] = "TELVO_BENCH_FRAME_LOG";

enum class RecordKind : std::uint8_t { frame = 1, end = 2 };

struct FrameRecord {
    std::uint64_t at_us;  // CLOCK_MONOTONIC, when the frame was handed to the host
    std::uint64_t allocations;  // operator new calls in the process so far
    std::uint64_t allocated_bytes;
    RecordKind kind;
    std::uint8_t cursor_column;
    std::uint8_t cursor_row;
    std::uint8_t cursor_visible;
    std::uint32_t input_dropped;  // keyboard bytes the terminal host has dropped so far (a long paste)
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries];
};

}  // namespace telvo::bench
