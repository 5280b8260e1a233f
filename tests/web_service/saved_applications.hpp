// Applications as the program itself saves them: whole headless runs of telvo-appgen that fill
// the first field of a form with `handle` and save it, read back with the name the program gave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::testing {

struct SavedApplication {
    std::string name;  // as the program named the file
    std::vector<std::uint8_t> bytes;
};

// `handle`: the bytes typed into the form's first field (the keys as values).
SavedApplication save_with_program(int role, const std::string& handle);

}  // namespace telvo::testing
