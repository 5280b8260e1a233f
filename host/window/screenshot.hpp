// Ctrl-F5's pictures of the window.
#pragma once

#include <cstdint>
#include <string>

namespace telvo {

// Writes a 720 x 400 RGB picture as a PNG named telvo-appgen-NNNN.png in `directory`, the
// first number not taken, through a hidden file of a random name (created exclusively, never
// through a symbolic link) that takes the name only when complete and only if it is free.
// Returns the name, or "" with the reason in `error` when it could not be written.
std::string save_screenshot(const std::uint8_t* rgb, const std::string& directory, std::string& error);

}  // namespace telvo
