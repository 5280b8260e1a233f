#include "web_service/service.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "web_service/checks.hpp"
#include "web_service/page_files.hpp"
#include "web_service/spool.hpp"

namespace telvo::web_service {

namespace {

using Clock = std::chrono::steady_clock;

std::string text_of(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) return "-";
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            ::inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &a, text, sizeof text);
        }
    }
    return text[0] == '\0' ? "-" : text;
}

// "2,000"
std::string with_commas(std::size_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The applications each source sent in the last minute, by their times.
class RateLimit {
public:
    explicit RateLimit(unsigned per_minute) : per_minute_(per_minute) {}
    // Counts one more from `source`; 0 when it may go on, else the seconds until it may.
    unsigned take(const std::string& source, Clock::time_point now) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (++takes_ % 1024 == 0) forget_before(now - window);
        std::deque<Clock::time_point>& times = sources_[source];
        while (!times.empty() && times.front() <= now - window) times.pop_front();
        if (times.size() >= per_minute_) {
            const auto wait = times.front() + window - now;
            return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(wait).count());
        }
        times.push_back(now);
        return 0;
    }

private:
    static constexpr std::chrono::seconds window{60};
    void forget_before(Clock::time_point when) {
        for (auto it = sources_.begin(); it != sources_.end();)
            it = it->second.empty() || it->second.back() <= when ? sources_.erase(it) : std::next(it);
    }
    const unsigned per_minute_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Clock::time_point>> sources_;
    std::uint64_t takes_ = 0;
};

// One accepted connection, as the sweeper sees it.
struct Connection {
    int fd = -1;
    std::string peer;
    Clock::time_point deadline;  // the request in progress must have come by then
    bool in_body = false;        // its body is coming: the handler answers 408 past the deadline
    bool closed_by_sweeper = false;
};

// One request's own state.
struct Request {
    bool application = false;  // POST /applications
    bool too_large = false;
    std::string body;
    std::time_t started = 0;
    Clock::time_point deadline = Clock::time_point::max();  // the connection's, when the headers came
};

}  // namespace

struct Service::State {
    ServiceOptions options;
    Page page;
    std::string error;
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
    RateLimit rate;

    std::mutex connections_mutex;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;
    std::unordered_map<std::string, unsigned> per_source;
    std::condition_variable sweeper_wake;
    bool stopping = false;
    std::thread sweeper;

    explicit State(const ServiceOptions& o) : options(o), rate(o.rate_per_minute) {}

    std::chrono::seconds request_time() const { return std::chrono::seconds(options.request_timeout_s); }
    // How long past the deadline a request in its body may take to send the bytes its 408 answers.
    std::chrono::seconds body_grace() const { return std::chrono::seconds(std::max(options.idle_timeout_s, 1u)); }

    // Closes the connections whose request has not come whole in time: their sockets are shut
    // down, and libmicrohttpd, seeing the end, closes them as any other that ended. A request
    // still in its headers can only be closed so (libmicrohttpd calls no handler before they
    // end, and takes no answer from outside one). One in its body is answered 408 by the handler
    // at its next bytes; the sweeper closes it only when none came for a while after the deadline.
    void sweep() {
        std::unique_lock<std::mutex> lock(connections_mutex);
        while (!stopping) {
            sweeper_wake.wait_for(lock, std::chrono::milliseconds(200));
            const auto now = Clock::now();
            for (auto& [key, connection] : connections) {
                const auto grace = connection->in_body ? body_grace() : Clock::duration::zero();
                if (!connection->closed_by_sweeper && now > connection->deadline + grace) {
                    connection->closed_by_sweeper = true;
                    ::shutdown(connection->fd, SHUT_RDWR);
                }
            }
        }
    }
};

namespace {

using State = Service::State;

MHD_Result answer(MHD_Connection* connection, const State& state, unsigned status, const std::string& text,
                  const char* retry_after = nullptr, const char* allow = nullptr) {
    MHD_Response* response = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "Content-Security-Policy", state.page.content_security_policy.c_str());
    if (retry_after != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, retry_after);
    if (allow != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

// 408 to a request whose body has not come whole by its deadline, and the connection closed.
// libmicrohttpd (0.9.75) takes no answer while a body is coming in, so the few bytes are written
// here, on the socket that nothing else writes to at this point of the request (what went before
// on the connection has all gone out, a 100 Continue included), and the handler's MHD_NO closes it.
MHD_Result answer_timeout(MHD_Connection* connection, const State& state) {
    const std::string text =
        "the request did not come whole within " + std::to_string(state.options.request_timeout_s) + " s\n";
    const std::string message = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
                                "Cache-Control: no-store\r\nContent-Security-Policy: " +
                                state.page.content_security_policy + "\r\nContent-Length: " + std::to_string(text.size()) +
                                "\r\n\r\n" + text;
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (fd != nullptr) {
        // Small, and the send buffer is empty: it goes whole or, to a client gone, not at all.
        [[maybe_unused]] const ssize_t sent =
            ::send(fd->connect_fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return MHD_NO;
}

MHD_Result serve_file(MHD_Connection* connection, const State& state, const PageFile& file) {
    const char* if_none_match = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    const bool unchanged = if_none_match != nullptr && file.etag == if_none_match;
    MHD_Response* response =
        unchanged ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                  : MHD_create_response_from_buffer(file.content.size(), const_cast<char*>(file.content.data()),
                                                    MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    if (!unchanged) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, file.type.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy", state.page.content_security_policy.c_str());
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    // The module is inside the page: a browser keeps it and asks each time whether it changed,
    // which costs a 304 and no transfer while it has not.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, file.etag.c_str());
    const MHD_Result result = MHD_queue_response(connection, unchanged ? MHD_HTTP_NOT_MODIFIED : MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

Connection* tracked(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<Connection*>(info->socket_context);
}

MHD_Result collect_forwarded(void* cls, MHD_ValueKind, const char* key, const char* value) {
    if (key != nullptr && value != nullptr && ::strcasecmp(key, "X-Forwarded-For") == 0)
        *static_cast<std::string*>(cls) = value;  // the last such header: the proxy's own
    return MHD_YES;
}

// Where the request counts as coming from.
std::string source_of(MHD_Connection* connection, const State& state) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const std::string peer = info == nullptr ? "-" : text_of(info->client_addr);
    if (state.options.trust_proxy.empty() || peer != state.options.trust_proxy) return peer;
    std::string forwarded;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_forwarded, &forwarded);
    const char* real_ip = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Real-IP");
    return client_address(peer, state.options.trust_proxy, real_ip == nullptr ? "" : real_ip, forwarded);
}

MHD_Result receive_application(MHD_Connection* connection, State& state, Request& request) {
    if (request.too_large)
        return answer(connection, state, MHD_HTTP_CONTENT_TOO_LARGE,
                      "larger than " + with_commas(state.options.max_body_bytes) + " bytes\n");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.body.data());
    const BodyCheck check = check_body(bytes, request.body.size());
    if (check.status != 201) return answer(connection, state, static_cast<unsigned>(check.status), check.reason + "\n");
    const std::int64_t free_bytes = spool_free_bytes(state.options.spool);
    if (free_bytes >= 0 && static_cast<std::uint64_t>(free_bytes) < state.options.min_free_bytes)
        return answer(connection, state, MHD_HTTP_INSUFFICIENT_STORAGE, "the spool is full; try again later\n");
    const Kept kept = keep_application(state.options.spool, check.name, bytes, request.body.size(),
                                       source_of(connection, state), request.started);
    if (!kept.error.empty()) std::fprintf(stderr, "telvo-appgen-web: %s\n", kept.error.c_str());
    if (!kept.ok) return answer(connection, state, MHD_HTTP_INTERNAL_SERVER_ERROR, "not kept; try again later\n");
    return answer(connection, state, MHD_HTTP_CREATED, check.name + "\n");
}

MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* upload_data, std::size_t* upload_data_size, void** request_context) {
    State& state = *static_cast<State*>(cls);
    auto* request = static_cast<Request*>(*request_context);
    if (request == nullptr) {
        // The headers are in: the first call.
        const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
        const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
        const std::string_view path = url;
        if (path == "/applications") {
            if (!post)
                return answer(connection, state, MHD_HTTP_METHOD_NOT_ALLOWED, "POST an application here\n", nullptr, "POST");
            const unsigned wait_s = state.rate.take(source_of(connection, state), Clock::now());
            if (wait_s > 0) {
                const std::string seconds = std::to_string(wait_s);
                return answer(connection, state, MHD_HTTP_TOO_MANY_REQUESTS,
                              "too many applications from your address; try again in " + seconds + " s\n",
                              seconds.c_str());
            }
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (length != nullptr && std::strtoull(length, nullptr, 10) > state.options.max_body_bytes)
                return answer(connection, state, MHD_HTTP_CONTENT_TOO_LARGE,
                              "larger than " + with_commas(state.options.max_body_bytes) + " bytes\n");
            request = new Request;
            request->application = true;
            request->started = std::time(nullptr);
            request->body.reserve(state.options.max_body_bytes);
            if (Connection* c = tracked(connection); c != nullptr) {
                const std::lock_guard<std::mutex> lock(state.connections_mutex);
                c->in_body = true;
                request->deadline = c->deadline;
            }
            *request_context = request;
            return MHD_YES;
        }
        if (!get)
            return answer(connection, state, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD here\n", nullptr, "GET, HEAD");
        // A file goes out at the pace the reader takes it: from here on only the idle timeout
        // applies to this request.
        if (Connection* c = tracked(connection); c != nullptr) {
            const std::lock_guard<std::mutex> lock(state.connections_mutex);
            c->deadline = Clock::time_point::max();
        }
        const std::string name = page_file_of(path, state.page.index);
        const auto file = state.page.files.find(name);
        if (name.empty() || file == state.page.files.end()) return answer(connection, state, MHD_HTTP_NOT_FOUND, "not found\n");
        return serve_file(connection, state, file->second);
    }
    if (*upload_data_size > 0) {
        if (Clock::now() > request->deadline) return answer_timeout(connection, state);
        if (request->body.size() + *upload_data_size > state.options.max_body_bytes) {
            request->too_large = true;  // the rest is read and dropped, within the request's time
        } else {
            request->body.append(upload_data, *upload_data_size);
        }
        *upload_data_size = 0;
        return MHD_YES;
    }
    return receive_application(connection, state, *request);
}

void completed(void* cls, MHD_Connection* connection, void** request_context, MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*request_context);
    *request_context = nullptr;
    State& state = *static_cast<State*>(cls);
    // The next request on the connection has its own time.
    if (Connection* c = tracked(connection); c != nullptr) {
        const std::lock_guard<std::mutex> lock(state.connections_mutex);
        c->deadline = Clock::now() + state.request_time();
        c->in_body = false;
    }
}

void notify_connection(void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) {
    State& state = *static_cast<State*>(cls);
    const std::lock_guard<std::mutex> lock(state.connections_mutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto c = std::make_unique<Connection>();
        const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        c->fd = fd == nullptr ? -1 : fd->connect_fd;
        c->peer = peer == nullptr ? "-" : text_of(peer->client_addr);
        c->deadline = Clock::now() + state.request_time();
        ++state.per_source[c->peer];
        *socket_context = c.get();
        state.connections.emplace(c.get(), std::move(c));
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socket_context != nullptr) {
        auto* c = static_cast<Connection*>(*socket_context);
        if (auto count = state.per_source.find(c->peer); count != state.per_source.end() && --count->second == 0)
            state.per_source.erase(count);
        state.connections.erase(c);  // before libmicrohttpd closes the socket: no shutdown of a reused fd
        *socket_context = nullptr;
    }
}

// At accept: a source already holding its share of connections is turned away (the trusted
// proxy carries everyone's, and is not).
MHD_Result accept_policy(void* cls, const sockaddr* address, socklen_t) {
    State& state = *static_cast<State*>(cls);
    const std::string peer = text_of(address);
    if (!state.options.trust_proxy.empty() && peer == state.options.trust_proxy) return MHD_YES;
    const std::lock_guard<std::mutex> lock(state.connections_mutex);
    const auto count = state.per_source.find(peer);
    return count == state.per_source.end() || count->second < state.options.max_per_source ? MHD_YES : MHD_NO;
}

}  // namespace

Service::Service(const ServiceOptions& options) : state_(std::make_unique<State>(options)) {
    State& state = *state_;
    state.page = load_page(options.page_dir);
    if (!state.page.error.empty()) {
        state.error = state.page.error;
        return;
    }
    sockaddr_storage address{};
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO;  // a client that goes away is no error of ours
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); ::inet_pton(AF_INET, options.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options.port);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
               ::inet_pton(AF_INET6, options.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options.port);
        flags |= MHD_USE_IPv6;
    } else {
        state.error = "not a numeric address: " + options.address;
        return;
    }
    state.daemon = MHD_start_daemon(
        flags, options.port, accept_policy, &state, handle, &state,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(options.threads),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options.max_connections),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options.idle_timeout_s),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(32 * 1024),
        MHD_OPTION_NOTIFY_COMPLETED, completed, &state,
        MHD_OPTION_NOTIFY_CONNECTION, notify_connection, &state,
        MHD_OPTION_END);
    if (state.daemon == nullptr) {
        state.error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + std::strerror(errno);
        return;
    }
    const MHD_DaemonInfo* listen = MHD_get_daemon_info(state.daemon, MHD_DAEMON_INFO_LISTEN_FD);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (listen != nullptr && ::getsockname(listen->listen_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        state.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                       : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    state.sweeper = std::thread([&state] { state.sweep(); });
}

Service::~Service() {
    State& state = *state_;
    if (state.sweeper.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(state.connections_mutex);
            state.stopping = true;
        }
        state.sweeper_wake.notify_all();
        state.sweeper.join();
    }
    if (state.daemon != nullptr) MHD_stop_daemon(state.daemon);
}

bool Service::running() const { return state_->daemon != nullptr; }
const std::string& Service::error() const { return state_->error; }
std::uint16_t Service::port() const { return state_->port; }

std::string Service::url() const {
    const bool v6 = state_->options.address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + state_->options.address + "]" : state_->options.address) + ":" +
           std::to_string(state_->port) + "/";
}

}  // namespace telvo::web_service
