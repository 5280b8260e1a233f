#include "host/records/utc_time.hpp"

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

}  // namespace telvo::records
