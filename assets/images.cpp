#include "assets/images.hpp"

#include "console/console.hpp"

namespace telvo {

void show_full_screen(const CellImage& image) { put_cells(1, 1, 80, 25, image.cells); }

}  // namespace telvo
