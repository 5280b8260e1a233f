// Times in UTC as the spool, the logs and telvo-apps write them.
#pragma once

#include <ctime>
#include <string>

namespace telvo::records {

// `t` by a strftime format (at most 31 characters of output).
std::string utc_text(std::time_t t, const char* format);
// 2026-12-22T12:00:00Z: sessions.log's time, and the time list shows.
std::string utc_iso(std::time_t t);
// 20261222T120000Z: in the names of a session's directory and of collect's copies.
std::string utc_compact(std::time_t t);
// 20261222: the day, as a SAUCE record gives it.
std::string utc_day(std::time_t t);

// A time given in UTC: 2026-12-22, 2026-12-22T12:00, 2026-12-22T12:00:00 (a blank in place of
// the T, and a Z at the end, may be given). `first` and `last` are the first and the last whole
// second it names (the day, the minute or the second); false when it is none of these forms.
bool parse_utc(const std::string& text, std::time_t& first, std::time_t& last);

}  // namespace telvo::records
