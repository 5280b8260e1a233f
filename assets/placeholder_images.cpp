// Blank stand-ins of the right sizes until the art is converted from its ANSI files.
#include "assets/images.hpp"
#include <cstddef>

#include "console/console.hpp"

namespace telvo {
namespace {
constexpr Cell blank{0x20, 0x07};
template <std::size_t N>
struct Blank {
    Cell cells[N];
    constexpr Blank() : cells{} {
        for (auto& c : cells) c = blank;
    }
};
constexpr Blank<80 * 25> splash_cells;
constexpr Blank<80 * 7> strip_cells;
constexpr Blank<80 * 12> frame_cells;
constexpr Blank<80 * 12> exit_top_cells;
constexpr Blank<80 * 12> exit_bottom_cells;
constexpr Blank<65 * 11> title_cells;
}  // namespace

const CellImage splash_image{splash_cells.cells, 80, 25};
const CellImage intro_strip{strip_cells.cells, 80, 7};
const CellImage main_frame{frame_cells.cells, 80, 12};
const CellImage exit_top{exit_top_cells.cells, 80, 12};
const CellImage exit_bottom{exit_bottom_cells.cells, 80, 12};
const CellImage title_images[8] = {
    {title_cells.cells, 50, 9}, {title_cells.cells, 24, 8}, {title_cells.cells, 47, 8},
    {title_cells.cells, 65, 11}, {title_cells.cells, 61, 8}, {title_cells.cells, 51, 8},
    {title_cells.cells, 65, 10}, {title_cells.cells, 33, 7},
};

void show_full_screen(const CellImage& image) { put_cells(1, 1, 80, 25, image.cells); }

}  // namespace telvo
