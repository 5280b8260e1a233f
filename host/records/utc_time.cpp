#include "host/records/utc_time.hpp"

#include <string_view>

namespace telvo::records {

std::string utc_text(std::time_t t, const char* format) {
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

std::string utc_iso(std::time_t t) { return utc_text(t, "%Y-%m-%dT%H:%M:%SZ"); }

std::string utc_compact(std::time_t t) { return utc_text(t, "%Y%m%dT%H%M%SZ"); }

std::string utc_day(std::time_t t) { return utc_text(t, "%Y%m%d"); }

bool parse_utc(const std::string& text, std::time_t& first, std::time_t& last) {
    // The forms by their shape: d a digit; the separator between day and time is checked apart.
    static constexpr const char* shapes[] = {"dddd-dd-dd", "dddd-dd-ddTdd:dd", "dddd-dd-ddTdd:dd:dd"};
    static constexpr std::time_t spans[] = {86'400, 60, 1};
    std::string given = text;
    if (!given.empty() && (given.back() == 'Z' || given.back() == 'z')) given.pop_back();
    for (std::size_t form = 0; form < 3; ++form) {
        const std::string_view shape = shapes[form];
        if (given.size() != shape.size()) continue;
        bool fits = true;
        for (std::size_t i = 0; i < shape.size() && fits; ++i) {
            const char c = given[i];
            if (shape[i] == 'd') fits = c >= '0' && c <= '9';
            else if (shape[i] == 'T') fits = c == 'T' || c == 't' || c == ' ';
            else fits = c == shape[i];
        }
        if (!fits) continue;
        auto number = [&](std::size_t at, std::size_t digits) { return std::stoi(given.substr(at, digits)); };
        std::tm parts{};
        parts.tm_year = number(0, 4) - 1900;
        parts.tm_mon = number(5, 2) - 1;
        parts.tm_mday = number(8, 2);
        if (form >= 1) {
            parts.tm_hour = number(11, 2);
            parts.tm_min = number(14, 2);
        }
        if (form == 2) parts.tm_sec = number(17, 2);
        std::tm asked = parts;
        first = ::timegm(&parts);
        // 2026-02-30 or 25:00 would be normalised into another time: not a time.
        if (parts.tm_year != asked.tm_year || parts.tm_mon != asked.tm_mon || parts.tm_mday != asked.tm_mday ||
            parts.tm_hour != asked.tm_hour || parts.tm_min != asked.tm_min || parts.tm_sec != asked.tm_sec)
            return false;
        last = first + spans[form] - 1;
        return true;
    }
    return false;
}

}  // namespace telvo::records
