// How telvo-apps writes what it reads: CSV cells and rows, JSON strings, table columns and paths
// as a terminal may show them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::apps {

// How a CSV is written: for spreadsheets (the default), where a cell that begins with one of
// "=+-@", a tab, a CR or an apostrophe gets one apostrophe in front, so that no cell is taken as a
// formula and the guard can be undone exactly; or raw, every value untouched, for programs.
enum class CsvCells { guarded, raw };

// The UTF-8 byte-order mark some spreadsheets need to read a CSV as UTF-8 (--bom).
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// One CSV cell: guarded as above, then as it is, or in double quotes with each quote doubled when
// it holds a comma, a quote, a CR or LF, or begins or ends with a blank.
std::string csv_cell(std::string_view text, CsvCells cells = CsvCells::guarded);
// A CSV row of `cells` appended to `out`, ended by CR LF.
void csv_row(std::string& out, const std::vector<std::string>& cells, CsvCells how = CsvCells::guarded);
// A guarded cell's value as it was given: one leading apostrophe removed (every value that begins
// with one was given it by the guard).
std::string csv_unguarded(std::string_view cell);

// Reads CSV written as above (RFC 4180: quoted cells may hold commas, quotes and line ends; rows
// end in CR LF or LF) a chunk at a time, so that a large file is never held whole. A byte-order
// mark is the caller's to pass over.
class CsvReader {
public:
    // Takes the next bytes of the file; `row` is called with each whole row's cells.
    template <typename RowFunction>
    void feed(std::string_view bytes, RowFunction&& row) {
        for (const char c : bytes)
            if (take(c)) row(cells_);
    }
    // The end of the file: a last row without its line end, if any.
    template <typename RowFunction>
    void finish(RowFunction&& row) {
        if (take_end()) row(cells_);
    }

private:
    bool take(char c);  // true when a row is complete in cells_
    bool take_end();

    std::vector<std::string> cells_;
    std::string cell_;
    bool quoted_ = false;  // inside a quoted cell
    bool after_quote_ = false;  // a quote met in a quoted cell: its end, or the first of two
    bool row_open_ = false;
    bool row_done_ = false;  // the last call completed a row: cells_ starts again
};

// A JSON string: quotes and backslashes escaped, control characters as \u00XX, UTF-8 as it is.
std::string json_string(std::string_view text);

// The width of UTF-8 text in columns: its characters, not its bytes.
std::size_t display_width(std::string_view text);

// A path (or any value a table shows) as a terminal may show it: control characters as "?".
std::string shown_path(std::string_view path);

// Whether all of `text` went to `stream`.
bool write_all(std::FILE* stream, std::string_view text);

}  // namespace telvo::apps
