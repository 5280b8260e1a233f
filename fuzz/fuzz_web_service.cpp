// Feeds arbitrary bytes to telvo-appgen-web's checks of a request and aborts when one lets
// through what the service relies on never getting:
// - a body is taken (201) only when it is 2,000 bytes that telvo-apps' reader recognises, and then
//   under a plain name: "<prefix>-<Role>.app" with no "/", no NUL, not beginning with "."; any
//   other body is a 4xx with a reason;
// - a path names a page file only as one plain name of letters, digits, ".", "-" and "_" that does
//   not begin with "." (so never outside the page's folder, nor below it);
// - the address a request counts as coming from is the peer's, or, only from the trusted peer,
//   a numeric address.
// Seeds (fuzz/corpus/fuzz_web_service/): an Artist application as telvo-appgen saved it, paths
// and address lists.
// Input: the body as it is; the same bytes as a path; their halves at the first comma as the
// peer and X-Forwarded-For.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/reader/application.hpp"
#include "web_service/checks.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

bool plain_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace telvo::web_service;
    const BodyCheck body = check_body(data, size);
    if (body.status == 201) {
        require(size == 2000 && telvo::apps::recognise(data, size) == body.role);
        require(plain_name(body.name) && body.name.size() > 4 && body.name.compare(body.name.size() - 4, 4, ".app") == 0);
    } else {
        require(body.status >= 400 && body.status < 500 && !body.reason.empty() && body.name.empty());
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string file = page_file_of(text, "telvo-appgen.html");
    if (!file.empty() && text != "/") {
        require(plain_name(file) && "/" + file == text);
        for (const char c : file)
            require((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                    c == '_');
    }

    const std::size_t comma = text.find(',');
    const std::string_view peer = text.substr(0, comma);
    const std::string_view forwarded = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    require(client_address(peer, "", forwarded, forwarded) == peer);
    if (peer != "127.0.0.1") require(client_address(peer, "127.0.0.1", forwarded, forwarded) == peer);
    const std::string trusted = client_address("127.0.0.1", "127.0.0.1", forwarded, forwarded);
    require(trusted == "127.0.0.1" || is_address(trusted));
    return 0;
}
