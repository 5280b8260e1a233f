// How telvo-apps writes what it reads: CSV cells and rows, JSON strings, table columns and paths
// as a terminal may show them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::apps {

// One CSV cell: as it is, or in double quotes with each quote doubled when it holds a comma, a
// quote, a CR or LF, or begins or ends with a blank.
std::string csv_cell(std::string_view text);
// A CSV row of `cells` appended to `out`, ended by CR LF.
void csv_row(std::string& out, const std::vector<std::string>& cells);

// A JSON string: quotes and backslashes escaped, control characters as \u00XX, UTF-8 as it is.
std::string json_string(std::string_view text);

// The width of UTF-8 text in columns: its characters, not its bytes.
std::size_t display_width(std::string_view text);

// A path as a message or a table shows it: the terminal's controls are not passed through.
std::string shown_path(std::string_view path);

// Whether all of `text` went to `stream`.
bool write_all(std::FILE* stream, std::string_view text);

}  // namespace telvo::apps
