#include "host/terminal/door/drop_file.hpp"

#include <cstddef>
#include <vector>

#include "host/records/count_text.hpp"

namespace telvo::door {

namespace {

constexpr std::size_t largest_file_bytes = 64 * 1024;
// A time left larger than a day's minutes is taken as seconds.
constexpr std::uint64_t most_minutes = 24 * 60;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The lines, CR LF or LF ended, each trimmed; a last line without its end counts.
std::vector<std::string_view> lines_of(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        lines.push_back(trimmed(content.substr(0, end)));
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return lines;
}

// A whole decimal number, optionally negative, or none.
std::optional<long> number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Printable text a name line may hold: no control bytes.
bool text_line(std::string_view line) {
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

std::optional<std::uint64_t> time_from_minutes(std::optional<long> value) {
    if (!value || *value < 0) return std::nullopt;
    const auto v = static_cast<std::uint64_t>(*value);
    return v > most_minutes ? v : v * 60;
}

std::string layout_name(Layout layout) {
    switch (layout) {
    case Layout::door32: return "DOOR32.SYS";
    case Layout::door_sys: return "DOOR.SYS";
    case Layout::dorinfo: return "DORINFO";
    }
    return "";
}

DropFileReading refused(std::string text) { return DropFileReading{std::nullopt, std::move(text)}; }

DropFileReading not_one(std::string_view path, Layout layout, std::string why) {
    return refused(std::string(path) + " is not a " + layout_name(layout) + " drop file: " + why);
}

std::string line_number(std::size_t index) { return "line " + std::to_string(index + 1); }

DropFileReading read_door32(std::string_view path, const std::vector<std::string_view>& lines) {
    if (lines.size() < 9)
        return not_one(path, Layout::door32,
                       "it ends after " + records::count_text(static_cast<long long>(lines.size()), "line", "lines") +
                           ", before the time left (line 9)");
    const std::optional<long> comm = number(lines[0]);
    if (!comm || *comm < 0 || *comm > 2)
        return not_one(path, Layout::door32, "line 1 is no comm type (0 local, 1 serial, 2 telnet)");
    const std::optional<long> handle = number(lines[1]);
    if (!handle) return not_one(path, Layout::door32, "line 2 is no comm or socket handle");
    for (std::size_t i : {std::size_t{5}, std::size_t{6}})
        if (!text_line(lines[i])) return not_one(path, Layout::door32, line_number(i) + " holds control characters");
    const std::optional<long> minutes = number(lines[8]);
    if (!minutes) return not_one(path, Layout::door32, "line 9 is no time left");
    if (*comm == 1)
        return refused("a serial connection (comm type 1 in " + std::string(path) +
                       ") is not supported; the door speaks telnet (comm type 2) or standard I/O (0)");
    bool ansi = true;
    if (lines.size() >= 10) {
        const std::optional<long> emulation = number(lines[9]);
        if (!emulation) return not_one(path, Layout::door32, "line 10 is no emulation");
        ansi = *emulation != 0;
    }
    DropFile file;
    file.layout = Layout::door32;
    file.ansi = ansi;
    file.socket = *comm == 2 && *handle >= 0 ? static_cast<int>(*handle) : -1;
    file.real_name = std::string(lines[5]);
    file.handle = std::string(lines[6].empty() ? lines[5] : lines[6]);
    file.seconds_left = time_from_minutes(minutes);
    if (lines.size() >= 11)
        if (const std::optional<long> node = number(lines[10]); node && *node > 0) file.node = static_cast<int>(*node);
    return DropFileReading{file, {}};
}

bool com_port(std::string_view line, bool with_colon) {
    const std::string text = lowered(line);
    if (text.size() < 4 || text.compare(0, 3, "com") != 0) return false;
    std::string_view digits = std::string_view(text).substr(3);
    if (with_colon) {
        if (digits.empty() || digits.back() != ':') return false;
        digits.remove_suffix(1);
    }
    return number(digits).value_or(-1) >= 0;
}

DropFileReading read_door_sys(std::string_view path, const std::vector<std::string_view>& lines) {
    if (lines.size() < 20)
        return not_one(path, Layout::door_sys,
                       "it ends after " + records::count_text(static_cast<long long>(lines.size()), "line", "lines") +
                           ", before the graphics (line 20)");
    if (!com_port(lines[0], true)) return not_one(path, Layout::door_sys, "line 1 is no port (COM0: to COM8:)");
    if (!text_line(lines[9])) return not_one(path, Layout::door_sys, "line 10 holds control characters");
    const std::optional<long> node = number(lines[3]);
    if (!node) return not_one(path, Layout::door_sys, "line 4 is no node number");
    const std::optional<long> seconds = number(lines[17]);
    const std::optional<long> minutes = number(lines[18]);
    if (!seconds && !minutes) return not_one(path, Layout::door_sys, "lines 18 and 19 hold no time left");
    const std::string graphics = lowered(lines[19]);
    if (graphics != "gr" && graphics != "ng" && graphics != "7e")
        return not_one(path, Layout::door_sys, "line 20 is no graphics mode (GR, NG or 7E)");
    DropFile file;
    file.layout = Layout::door_sys;
    file.ansi = graphics == "gr";
    file.real_name = std::string(lines[9]);
    file.handle = file.real_name;
    if (lines.size() >= 36 && !lines[35].empty() && text_line(lines[35])) file.handle = std::string(lines[35]);
    file.node = *node > 0 ? static_cast<int>(*node) : 0;
    if (seconds && *seconds >= 0) {
        file.seconds_left = static_cast<std::uint64_t>(*seconds);
    } else {
        file.seconds_left = time_from_minutes(minutes);
    }
    if (lines.size() >= 21)
        if (const std::optional<long> rows = number(lines[20]); rows && *rows > 0)
            file.screen_rows = static_cast<int>(*rows);
    return DropFileReading{file, {}};
}

DropFileReading read_dorinfo(std::string_view path, const std::vector<std::string_view>& lines) {
    if (lines.size() < 12)
        return not_one(path, Layout::dorinfo,
                       "it ends after " + records::count_text(static_cast<long long>(lines.size()), "line", "lines") +
                           ", before the time left (line 12)");
    if (!com_port(lines[3], false) && !com_port(lines[3], true))
        return not_one(path, Layout::dorinfo, "line 4 is no port (COM0 to COM8)");
    for (std::size_t i : {std::size_t{6}, std::size_t{7}})
        if (!text_line(lines[i])) return not_one(path, Layout::dorinfo, line_number(i) + " holds control characters");
    const std::optional<long> graphics = number(lines[9]);
    if (!graphics || *graphics < 0) return not_one(path, Layout::dorinfo, "line 10 is no graphics mode");
    const std::optional<long> minutes = number(lines[11]);
    if (!minutes) return not_one(path, Layout::dorinfo, "line 12 is no time left");
    DropFile file;
    file.layout = Layout::dorinfo;
    file.ansi = *graphics != 0;
    file.real_name = std::string(lines[6]);
    if (!lines[7].empty()) file.real_name += " " + std::string(lines[7]);
    file.handle = file.real_name;
    file.seconds_left = time_from_minutes(minutes);
    // DORINFOn.DEF: the node is the n of the name (DORINFO1.DEF for node 1).
    const std::string name = lowered(base_name(path));
    file.node = static_cast<int>(number(std::string_view(name).substr(7, name.size() - 7 - 4)).value_or(0));
    return DropFileReading{file, {}};
}

}  // namespace

std::optional<Layout> layout_of_name(std::string_view path) {
    const std::string name = lowered(base_name(path));
    if (name == "door32.sys") return Layout::door32;
    if (name == "door.sys") return Layout::door_sys;
    if (name.size() >= 12 && name.compare(0, 7, "dorinfo") == 0 && name.compare(name.size() - 4, 4, ".def") == 0) {
        const std::string_view n = std::string_view(name).substr(7, name.size() - 11);
        if (number(n).value_or(0) > 0 && n.front() != '-') return Layout::dorinfo;
    }
    return std::nullopt;
}

DropFileReading read_drop_file(std::string_view path, std::string_view content) {
    const std::optional<Layout> layout = layout_of_name(path);
    if (!layout)
        return refused(std::string(path) +
                       " is no drop file's name: DOOR32.SYS, DOOR.SYS or DORINFOn.DEF (in any case) are");
    if (content.size() > largest_file_bytes || content.find('\0') != std::string_view::npos)
        return not_one(path, *layout, content.size() > largest_file_bytes ? "it is too large" : "it holds NUL bytes");
    const std::vector<std::string_view> lines = lines_of(content);
    switch (*layout) {
    case Layout::door32: return read_door32(path, lines);
    case Layout::door_sys: return read_door_sys(path, lines);
    case Layout::dorinfo: return read_dorinfo(path, lines);
    }
    return refused("");
}

std::string loggable_handle(std::string_view handle) {
    std::string out;
    for (const char c : handle) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && out.size() < 32) out.push_back(c);
    }
    return out.empty() ? "-" : out;
}

}  // namespace telvo::door
