/*
 * Judges a terminal from three environment strings alone: the checks run in order, the first that
 * settles the matter returns, and only the character set refusal writes to the caller's buffer.
 */
#include "host/terminal/terminal_checks.hpp"

#include <cstdio>
#include <cstring>

namespace telvo {

namespace {

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    // At least one string has ended here, so they match only if both have: "utf" against "utf8"
    // compares the null with '8' and fails.
    return *a == *b;
}

}  // namespace

const char* terminal_refusal(const char* term, const char* locale_name, const char* codeset, char* buffer,
                             std::size_t buffer_size) {
    if (term != nullptr && std::strcmp(term, "dumb") == 0)
        return "needs a full-screen terminal; TERM=dumb says this one cannot show one";
    const bool default_locale =
        locale_name == nullptr || std::strcmp(locale_name, "C") == 0 || std::strcmp(locale_name, "POSIX") == 0;
    // Must come before the codeset test, since the C locale's codeset is usually an ASCII name,
    // which that test would refuse.
    if (default_locale) return nullptr;
    if (codeset != nullptr && (same_ignoring_case(codeset, "UTF-8") || same_ignoring_case(codeset, "utf8")))
        return nullptr;
    // A long codeset name is cut to fit buffer_size; the returned text lasts only as long as the
    // caller's buffer.
    std::snprintf(buffer, buffer_size,
                  "needs a UTF-8 terminal, and the locale's character set is %s; start it with LC_ALL=C.UTF-8 "
                  "in a terminal that shows UTF-8",
                  codeset != nullptr && *codeset != '\0' ? codeset : "unknown");
    return buffer;
}

}  // namespace telvo
