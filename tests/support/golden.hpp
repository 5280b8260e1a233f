// Golden screens: whole screens of a scripted headless run at named moments, kept in tests/golden
// and compared cell by cell, palette and cursor included. The script lives here once, for the
// writer (tools/update-golden) and for the test that compares against what it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/headless/headless_host.hpp"

namespace telvo::testing {

struct Moment {
    std::string name;  // also the file name in tests/golden, without ".ans" or ".palette"
    RecordedFrame frame;
};

// Runs the scripts and picks their moments, in the order the program reaches them: the splash
// after the fade, the key prompt, every frame of the intro's entry and bounce, the carousel on
// each role, each role's form open and filled, the save prompt, the exit screen and its sign-off
// (one run), and the screen after a failed save (a second run, as each ends the program). Throws
// std::logic_error when a run no longer reaches a moment the way the script expects.
std::vector<Moment> golden_moments();

// Writes <dir>/<name>.ans (the cells, as ANSI art with SAUCE) and <dir>/<name>.palette (the
// cursor and the palette). False, with `error` set, when a file cannot be written or would not
// read back as the frame.
bool write_golden(const std::string& dir, const Moment& moment, std::string& error);

// Reads a moment's two files back into a frame (at_us 0); nothing, with `error` set, when a file
// is missing or malformed.
std::optional<RecordedFrame> read_golden(const std::string& dir, const std::string& name, std::string& error);

// The first way `got` differs from `want` ("cell (column 12, row 3): got ..., want ..." and the
// like for the palette and the cursor); empty when they are the same screen.
std::string first_difference(const RecordedFrame& got, const RecordedFrame& want);

}  // namespace telvo::testing
