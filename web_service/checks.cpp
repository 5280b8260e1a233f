#include "web_service/checks.hpp"

#include <arpa/inet.h>

#include "apps/reader/application.hpp"
#include "assets/forms.hpp"
#include "assets/roles.hpp"
#include "forms/forms.hpp"

namespace telvo::web_service {

namespace {

constexpr std::size_t longest_name = 128;

bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string page_file_of(std::string_view path, std::string_view index) {
    if (path == "/") return std::string(index);
    if (path.size() < 2 || path.front() != '/') return {};
    const std::string_view name = path.substr(1);
    if (name.size() > longest_name || name.front() == '.') return {};
    for (const char c : name)
        if (!name_character(c)) return {};
    return std::string(name);
}

std::string_view content_type_of(std::string_view name) {
    static constexpr struct {
        std::string_view ending, type;
    } types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& t : types)
        if (ends_with(name, t.ending)) return t.type;
    return {};
}

BodyCheck check_body(const std::uint8_t* bytes, std::size_t size) {
    BodyCheck check;
    check.role = apps::recognise(bytes, size);
    if (check.role < 0) {
        check.status = size == apps::application_bytes ? 422 : 400;
        check.reason = apps::refusal(bytes, size);
        return check;
    }
    check.status = 201;
    check.name = apps::application_file_name(check.role, bytes);
    return check;
}

bool is_address(std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
    char copy[INET6_ADDRSTRLEN] = {};
    text.copy(copy, text.size());
    unsigned char binary[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, copy, binary) == 1 || ::inet_pton(AF_INET6, copy, binary) == 1;
}

std::string client_address(std::string_view peer, std::string_view trusted, std::string_view real_ip,
                           std::string_view forwarded_for) {
    if (trusted.empty() || peer != trusted) return std::string(peer);
    if (!forwarded_for.empty()) {
        const std::size_t comma = forwarded_for.rfind(',');
        const std::string_view last = trimmed(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
        return is_address(last) ? std::string(last) : std::string(peer);
    }
    const std::string_view real = trimmed(real_ip);
    return is_address(real) ? std::string(real) : std::string(peer);
}

}  // namespace telvo::web_service
