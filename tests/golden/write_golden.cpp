// Writes the golden screens of the scripted headless runs, two files per moment:
//   telvo_golden OUTPUT_DIR
// tools/update-golden runs it on tests/golden; the file format is told at the writer in
// tests/support/golden.cpp.
#include <cstdio>
#include <exception>
#include <string>

#include "support/golden.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: telvo_golden OUTPUT_DIR\n", stderr);
        return 2;
    }
    try {
        int written = 0;
        for (const telvo::testing::Moment& moment : telvo::testing::golden_moments()) {
            std::string error;
            if (!telvo::testing::write_golden(argv[1], moment, error)) {
                std::fprintf(stderr, "telvo_golden: %s\n", error.c_str());
                return 1;
            }
            ++written;
        }
        std::printf("%d moments written to %s\n", written, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "telvo_golden: %s\n", e.what());
        return 1;
    }
    return 0;
}
