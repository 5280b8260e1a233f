#include "web_service/options.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "web_service/checks.hpp"

namespace telvo::web_service {

namespace {

enum : int {
    listen_option = 256, spool_option, page_option, trust_proxy_option, max_body_option, rate_option,
    max_connections_option, max_per_source_option, idle_timeout_option, request_timeout_option, min_free_option,
    threads_option, help_option, version_option
};

struct OptionHelp {
    option getopt;
    const char* argument;  // shown as --name=ARGUMENT
    const char* text;      // what it does and its default
};

// The one table of options: getopt_long's, and the help's.
constexpr OptionHelp option_table[] = {
    {{"listen", required_argument, nullptr, listen_option}, "ADDR:PORT",
     "where to listen (127.0.0.1:8080; [::1]:8080 for IPv6; port 0: a free one)"},
    {{"spool", required_argument, nullptr, spool_option}, "DIR", "where applications go (required)"},
    {{"page", required_argument, nullptr, page_option}, "DIR", "the page's folder (%PAGE%)"},
    {{"trust-proxy", required_argument, nullptr, trust_proxy_option}, "ADDR",
     "the web server in front: its forwarded address is believed (none)"},
    {{"max-body", required_argument, nullptr, max_body_option}, "BYTES",
     "the largest body read; at least 2000 (2000)"},
    {{"rate", required_argument, nullptr, rate_option}, "N", "applications one address may send a minute (10)"},
    {{"max-connections", required_argument, nullptr, max_connections_option}, "N", "connections at once (256)"},
    {{"max-per-source", required_argument, nullptr, max_per_source_option}, "N",
     "connections at once from one address, the trusted proxy excepted (16)"},
    {{"idle-timeout", required_argument, nullptr, idle_timeout_option}, "SECONDS",
     "a connection that sends nothing for this long is closed (10)"},
    {{"request-timeout", required_argument, nullptr, request_timeout_option}, "SECONDS",
     "a request's headers and body must come within this time (10)"},
    {{"min-free", required_argument, nullptr, min_free_option}, "MIB",
     "the spool's free space kept: below it applications are refused, 507 (64)"},
    {{"threads", required_argument, nullptr, threads_option}, "N", "threads serving connections (4)"},
    {{"help", no_argument, nullptr, help_option}, nullptr, "this help, then exit"},
    {{"version", no_argument, nullptr, version_option}, nullptr, "the version, then exit"},
};

bool number(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t& out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

bool listen_address(std::string_view text, ServiceOptions& options) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return false;  // IPv6 goes in brackets
    }
    std::uint64_t value = 0;
    if (!is_address(host) || !number(std::string(port).c_str(), 0, 65535, value)) return false;
    options.address = std::string(host);
    options.port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::string help_text(const std::string& default_page) {
    std::string text =
        "Usage: telvo-appgen-web --spool=DIR [--listen=ADDR:PORT] [--page=DIR] [--trust-proxy=ADDR] [OPTION]...\n"
        "Serve the telvo-appgen page and take the applications it sends (POST /applications) into\n"
        "the spool, one directory each, as the SSH service keeps them.\n\n";
    for (const OptionHelp& o : option_table) {
        std::string left = std::string("  --") + o.getopt.name;
        if (o.argument != nullptr) left += std::string("=") + o.argument;
        if (o.getopt.val == help_option) left = "  -h, --help";
        left.resize(std::max<std::size_t>(left.size() + 2, 28), ' ');
        std::string what = o.text;
        if (const std::size_t at = what.find("%PAGE%"); at != std::string::npos) what.replace(at, 6, default_page);
        text += left + what + "\n";
    }
    return text;
}

CommandLine parse_command_line(int argc, char** argv, const std::string& default_page) {
    CommandLine line;
    line.options.page_dir = default_page;
    option long_options[std::size(option_table) + 1] = {};
    for (std::size_t i = 0; i < std::size(option_table); ++i) long_options[i] = option_table[i].getopt;
    ::optind = 0;  // from the start, also when called again (the tests)
    ::opterr = 0;
    auto fail = [&line](std::string why) {
        line.action = CommandLine::Action::usage_error;
        line.error = std::move(why);
        return line;
    };
    constexpr std::uint64_t most = std::numeric_limits<unsigned>::max();
    for (;;) {
        int index = -1;
        const int c = ::getopt_long(argc, argv, ":h", long_options, &index);
        if (c == -1) break;
        const char* given = ::optarg;
        std::uint64_t value = 0;
        const char* name = index >= 0 ? long_options[index].name : "";
        auto in_range = [&](std::uint64_t low, std::uint64_t high) {
            return number(given, low, high, value);
        };
        switch (c) {
        case listen_option:
            if (!listen_address(given, line.options)) return fail("--listen wants ADDR:PORT with a numeric address");
            break;
        case spool_option: line.options.spool = given; break;
        case page_option: line.options.page_dir = given; break;
        case trust_proxy_option:
            if (!is_address(given)) return fail("--trust-proxy wants a numeric address");
            line.options.trust_proxy = given;
            break;
        case max_body_option:
            if (!in_range(2000, 1U << 20)) return fail("--max-body wants a number from 2000 to 1048576");
            line.options.max_body_bytes = value;
            break;
        case rate_option:
            if (!in_range(1, most)) return fail(std::string("--") + name + " wants a number from 1");
            line.options.rate_per_minute = static_cast<unsigned>(value);
            break;
        case max_connections_option:
        case max_per_source_option:
        case threads_option:
            if (!in_range(1, c == threads_option ? 256 : 65536))
                return fail(std::string("--") + name + " wants a number from 1");
            (c == max_connections_option ? line.options.max_connections
             : c == max_per_source_option ? line.options.max_per_source
                                          : line.options.threads) = static_cast<unsigned>(value);
            break;
        case idle_timeout_option:
        case request_timeout_option:
            if (!in_range(1, 3600)) return fail(std::string("--") + name + " wants seconds from 1 to 3600");
            (c == idle_timeout_option ? line.options.idle_timeout_s : line.options.request_timeout_s) =
                static_cast<unsigned>(value);
            break;
        case min_free_option:
            if (!in_range(0, 1ULL << 40)) return fail("--min-free wants a number of MiB");
            line.options.min_free_bytes = value << 20;
            break;
        case 'h':
        case help_option: line.action = CommandLine::Action::help; return line;
        case version_option: line.action = CommandLine::Action::version; return line;
        case ':': return fail(std::string("an option wants a value: ") + argv[::optind - 1]);
        default: return fail(std::string("unknown option: ") + argv[::optind - 1]);
        }
    }
    if (::optind < argc) return fail(std::string("unexpected argument: ") + argv[::optind]);
    if (line.options.spool.empty()) return fail("--spool=DIR is required");
    return line;
}

}  // namespace telvo::web_service
