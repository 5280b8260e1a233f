// What a frame costs a 24-bit colour terminal at the least, and what it costs an encoder that
// knows nothing of what the terminal shows.
//
// The least: the glyph bytes of every cell whose shown state (glyph, and its colours as the
// terminal shows them) changed, a cursor move to the start of each run of changed cells in row
// order, and an SGR wherever the colours needed change along that order. Moves and SGRs are
// counted at their shortest length for their actual numbers. A blank glyph needs no foreground.
//
// The naive encoder writes every cell of every frame with an absolute cursor move and both colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cell.hpp"

namespace telvo::bench {

class CostModel {
public:
    // The lower bound of the frame after the ones before it, and the naive cost of the frame.
    struct Cost {
        std::size_t bound = 0;
        std::size_t naive = 0;
        int changed_cells = 0;
    };
    Cost next(const Cell* cells, const ColourTriple* palette);

private:
    struct Shown {
        std::uint8_t character = 0;
        std::uint32_t foreground = 0;  // 0xRRGGBB, or no_colour for a blank glyph
        std::uint32_t background = 0;
        bool operator==(const Shown&) const = default;
    };
    static constexpr std::uint32_t no_colour = 0xFFFF'FFFFU;
    Shown shown_[screen_cells];
    bool known_ = false;
    std::uint32_t foreground_ = no_colour;  // the colours the last frame's bound left set
    std::uint32_t background_ = no_colour;
};

}  // namespace telvo::bench
