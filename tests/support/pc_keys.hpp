// The table of keys as the PC gives them (tests/support/pc_keys.tsv), read for the key tests of
// each host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::test {

struct PcKeyCase {
    std::string name;  // "Ctrl+Alt+A"
    std::string key;  // the key by KeyboardEvent.code: "KeyA", "Enter", "ArrowLeft", "Digit6"
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    std::vector<std::uint8_t> values;  // what read_key gives, in order
    std::string terminal;  // the bytes a terminal sends; empty where it cannot be told apart
    bool window_keeps = false;  // the window host keeps the key for itself
};

// The whole table. A file that cannot be read or a malformed line is said in `error` (and the
// line left out): the caller fails on a non-empty error.
std::vector<PcKeyCase> pc_key_cases(std::string& error);

}  // namespace telvo::test
