#include "host/records/session_log.hpp"

#include <cstring>

#include "host/records/utc_time.hpp"

namespace telvo::records {

namespace {

bool word_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// 2026-12-22T12:00:00Z: digits where utc_iso writes digits, its punctuation elsewhere.
bool is_written_time(std::string_view word) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (word.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? word[i] < '0' || word[i] > '9' : word[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

const std::string* SessionLine::find(std::string_view key) const {
    for (auto field = fields.rbegin(); field != fields.rend(); ++field)
        if (field->key == key) return &field->value;
    return nullptr;
}

std::string write_session_line(std::time_t start, const std::vector<SessionField>& fields) {
    std::string line = utc_iso(start);
    for (const SessionField& field : fields) {
        line += ' ';
        line += field.key;
        line += '=';
        if (field.value.empty()) line += '-';
        for (const char c : field.value) line += static_cast<unsigned char>(c) <= 0x20 || c == 0x7F ? '_' : c;
    }
    return line + "\n";
}

bool parse_session_line(std::string_view line, SessionLine& out) {
    out.time.clear();
    out.fields.clear();
    std::size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        while (at < line.size() && word_end(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !word_end(line[end])) ++end;
        if (end == at) break;
        const std::string_view word = line.substr(at, end - at);
        at = end;
        if (first) {
            if (!is_written_time(word)) return false;
            out.time = word;
            first = false;
            continue;
        }
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        out.fields.push_back({std::string(word.substr(0, equals)), std::string(word.substr(equals + 1))});
    }
    if (first) return false;
    return true;
}

std::string error_name(int error) {
    const char* name = ::strerrorname_np(error);
    return name != nullptr ? std::string(name) : "E" + std::to_string(error);
}

}  // namespace telvo::records
