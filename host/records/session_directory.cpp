#include "host/records/session_directory.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "host/records/utc_time.hpp"

namespace telvo::records {

std::string make_session_directory(const std::string& spool, std::time_t start) {
    constexpr std::size_t letters = sizeof session_directory_alphabet - 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = spool + "/" + utc_compact(start) + "-";
        // Each character uniform: bytes at or past the last whole round of the alphabet are drawn
        // again.
        constexpr unsigned usable = 256 - 256 % letters;
        for (int drawn = 0; drawn < 8;) {
            std::uint8_t random[16];
            if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
            for (const std::uint8_t r : random) {
                if (drawn == 8 || r >= usable) continue;
                path += session_directory_alphabet[r % letters];
                ++drawn;
            }
        }
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

}  // namespace telvo::records
