// "1 line", "2 lines": a count and its noun, for every message that counts something.
#pragma once

#include <string>

namespace telvo::records {

inline std::string count_text(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace telvo::records
