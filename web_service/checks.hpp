// The decisions of telvo-appgen-web that depend only on what a request carries: which of the
// page's files a path names, whether a body is one application and under which name it is kept,
// and which address a request counts as coming from. Pure functions, so that the unit tests and
// the fuzz target drive them with any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::web_service {

// The one file name a path asks for: "/" is the page itself (`index`), "/NAME" a file of the
// page's folder. Empty for anything else: a path with a second "/", a name that begins with "."
// (".." and hidden files), a character outside letters, digits, ".", "-" and "_" (so no
// separator survives an encoding), or a name longer than 128 bytes. The path is as the server
// decoded it.
std::string page_file_of(std::string_view path, std::string_view index);

// The Content-Type of a page file by its name's ending; empty for an ending the page has no use
// for (such a file is not served).
std::string_view content_type_of(std::string_view name);

// What a body sent to /applications is.
struct BodyCheck {
    int status = 0;      // 201 for an application, else the 4xx to answer
    std::string reason;  // why it is refused: "not 2,000 bytes but 1,999", "matches no form"
    int role = -1;       // the role of an application
    std::string name;    // the file name the program gives it: "Zq-Artist.app"
};
BodyCheck check_body(const std::uint8_t* bytes, std::size_t size);

// Whether `text` is a numeric IPv4 or IPv6 address (as inet_pton reads one), so that it can stand
// in the log and as a source of the rate limit.
bool is_address(std::string_view text);

// The address a request counts as coming from: the peer's, unless the peer is the trusted proxy
// (`trusted` non-empty and equal to `peer`); then the address that proxy saw: the last entry of
// X-Forwarded-For (the one the proxy appended; entries before it are the client's own word), or
// where the proxy sent none, its X-Real-IP. A proxy's header that holds no address leaves the
// peer's.
std::string client_address(std::string_view peer, std::string_view trusted, std::string_view real_ip,
                           std::string_view forwarded_for);

}  // namespace telvo::web_service
