// A build without the VGA rasteriser or libpng: export --to png says so and writes nothing.
#include "apps/pictures.hpp"

namespace telvo::apps {

const bool png_built = false;

std::vector<std::uint8_t> png_file(const Cell*) { return {}; }

}  // namespace telvo::apps
