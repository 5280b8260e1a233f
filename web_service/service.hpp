// telvo-appgen-web's server: GNU libmicrohttpd serves the page's files from memory and takes
// applications at POST /applications into the spool, within the bounds below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace telvo::web_service {

struct ServiceOptions {
    std::string address = "127.0.0.1";  // numeric IPv4 or IPv6
    std::uint16_t port = 8080;          // 0: a free one
    std::string spool;
    std::string page_dir;
    std::string trust_proxy;  // the one peer whose forwarded address is believed; empty: none
    std::size_t max_body_bytes = 2000;
    unsigned rate_per_minute = 10;     // applications a source may send in a minute
    unsigned max_connections = 256;    // at once, in all
    unsigned max_per_source = 16;      // at once, from one address (the trusted proxy excepted)
    unsigned idle_timeout_s = 10;      // a connection with nothing sent for this long is closed
    unsigned request_timeout_s = 10;   // a request's headers and body must have come in this time
    std::uint64_t min_free_bytes = 64ULL << 20;  // below this free in the spool: 507
    unsigned threads = 4;
};

class Service {
public:
    // Loads the page, starts listening; on failure the service is not running and error() says why.
    explicit Service(const ServiceOptions& options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    bool running() const;
    const std::string& error() const;
    std::uint16_t port() const;  // the port listened on (the one chosen for 0)
    // "http://127.0.0.1:PORT/"
    std::string url() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace telvo::web_service
