#include "apps/text_formats.hpp"

namespace telvo::apps {

namespace {

// What a spreadsheet may take as the start of a formula (or, for the tab and CR, hide in front of
// one), and the apostrophe itself, so that every guarded value can be told apart.
bool needs_guard(std::string_view text) {
    return !text.empty() && std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
}

}  // namespace

std::string csv_cell(std::string_view value, CsvCells cells) {
    std::string guarded;
    if (cells == CsvCells::guarded && needs_guard(value)) {
        guarded = "'";
        guarded += value;
        value = guarded;
    }
    const std::string_view text = value;
    const bool plain = text.find_first_of(",\"\r\n") == std::string_view::npos &&
                       (text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (plain) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void csv_row(std::string& out, const std::vector<std::string>& cells, CsvCells how) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_cell(cells[i], how);
    }
    out += "\r\n";
}

std::string csv_unguarded(std::string_view cell) {
    if (!cell.empty() && cell.front() == '\'') cell.remove_prefix(1);
    return std::string(cell);
}

bool CsvReader::take(char c) {
    if (row_done_) {
        cells_.clear();
        row_done_ = false;
    }
    if (quoted_) {
        if (after_quote_) {
            after_quote_ = false;
            if (c == '"') {
                cell_ += '"';
                return false;
            }
            quoted_ = false;  // the closing quote: c is read as outside
        } else {
            if (c == '"')
                after_quote_ = true;
            else
                cell_ += c;
            return false;
        }
    }
    switch (c) {
    case '"':
        if (cell_.empty()) {
            quoted_ = true;
        } else {
            cell_ += c;  // a quote inside an unquoted cell is kept as it is
        }
        row_open_ = true;
        return false;
    case ',':
        cells_.push_back(std::move(cell_));
        cell_.clear();
        row_open_ = true;
        return false;
    case '\r': return false;  // of CR LF; a CR inside a value is always quoted
    case '\n':
        cells_.push_back(std::move(cell_));
        cell_.clear();
        row_open_ = false;
        row_done_ = true;
        return true;
    default:
        cell_ += c;
        row_open_ = true;
        return false;
    }
}

bool CsvReader::take_end() {
    if (row_done_) {
        cells_.clear();
        row_done_ = false;
    }
    if (!row_open_ && cell_.empty() && !quoted_) return false;
    cells_.push_back(std::move(cell_));
    cell_.clear();
    quoted_ = after_quote_ = row_open_ = false;
    row_done_ = true;
    return true;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::size_t display_width(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string shown_path(std::string_view path) {
    std::string out;
    for (const char c : path) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out;
}

bool write_all(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace telvo::apps
