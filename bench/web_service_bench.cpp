// The benchmark of telvo-appgen-web: 1,000 valid applications (the program's own Artist save)
// POSTed over loopback by 50 clients at once, a new connection each as applicants make them,
// against nginx serving a 2,000-byte static file to the same clients as the floor of what
// loopback HTTP costs on this machine. The service runs with the per-source rate and connection
// caps raised by their options (every client is 127.0.0.1 here), which the table says; its spool
// is a fresh directory on /tmp, and every application is flushed to disk (fsync) as in service.
// Figures: applications a second, p50 and p99 latency (connect to the answer's end), the
// service's peak resident memory (VmHWM). The load is bounded: 1,000 requests, 10 s a request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/table.hpp"
#include "saved_applications.hpp"

extern char** environ;

namespace telvo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int clients = 50;
constexpr int requests = 1000;

struct Run {
    double per_second = 0;
    double p50_ms = 0, p99_ms = 0;
    int failed = 0;
};

// One request on a fresh connection; the status, or 0 when it failed.
int one_request(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string answer;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(answer.c_str() + 9);
    }
    ::close(fd);
    return status;
}

Run load(std::uint16_t port, const std::string& request, int want_status) {
    std::vector<double> latencies_ms(requests);
    std::atomic<int> next{0}, failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            for (int i; (i = next++) < requests;) {
                const auto t0 = Clock::now();
                if (one_request(port, request) != want_status) ++failed;
                latencies_ms[static_cast<std::size_t>(i)] =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
        });
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies_ms.begin(), latencies_ms.end());
    return {requests / seconds, latencies_ms[requests / 2], latencies_ms[requests * 99 / 100], failed.load()};
}

// Starts a program; its pid, and its standard output's first line in `first_line`.
pid_t start(const std::vector<std::string>& argv, std::string* first_line) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (first_line != nullptr && pid > 0) {
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') *first_line += c;
    }
    ::close(out[0]);
    return pid;
}

double peak_rss_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

std::string find_nginx() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int run() {
    const fs::path work = fs::temp_directory_path() / ("telvo-web-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "spool");
    fs::create_directories(work / "page");
    std::ofstream(work / "page" / "telvo-appgen.html") << "<!DOCTYPE html><title>bench</title>\n";
    const auto artist = testing::save_with_program(0, "Zq");
    if (artist.bytes.size() != 2000) {
        std::fputs("web bench: the program saved no application\n", stderr);
        return 1;
    }
    const std::string body(artist.bytes.begin(), artist.bytes.end());
    const std::string post = "POST /applications HTTP/1.1\r\nHost: bench\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: 2000\r\nConnection: close\r\n\r\n" + body;

    std::string line;
    const pid_t service = start({TELVO_WEB_SERVICE, "--listen=127.0.0.1:0", "--spool=" + (work / "spool").string(),
                                 "--page=" + (work / "page").string(), "--rate=100000", "--max-per-source=1000",
                                 "--max-connections=1000", "--min-free=0"},
                                &line);
    const std::size_t colon = line.rfind(':');
    if (service <= 0 || colon == std::string::npos) {
        std::fputs("web bench: the service did not start\n", stderr);
        return 1;
    }
    const auto service_port = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
    const Run web = load(service_port, post, 201);
    const double rss = peak_rss_mib(service);
    stop(service);
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(work / "spool"))
        if (entry.is_directory()) ++kept;

    Table table;
    table.add("telvo-appgen-web: applications a second (50 clients)", web.per_second, Sense::at_least, 200, "/s", 0);
    table.add("telvo-appgen-web: p50 latency", web.p50_ms, Sense::at_most, 50, "ms", 2);
    table.add("telvo-appgen-web: p99 latency", web.p99_ms, Sense::at_most, 250, "ms", 2);
    table.add("telvo-appgen-web: peak resident memory", rss, Sense::at_most, 32, "MiB", 1);
    table.add("telvo-appgen-web: requests not answered 201", web.failed, Sense::zero, 0, "", 0);
    table.add("telvo-appgen-web: applications kept", static_cast<double>(kept), Sense::at_least, requests, "", 0);

    const std::string nginx = find_nginx();
    if (!nginx.empty()) {
        const fs::path n = work / "nginx";
        fs::create_directories(n / "www");
        std::ofstream(n / "www" / "app.bin", std::ios::binary) << body;
        const std::uint16_t port = free_port();
        std::ofstream(n / "nginx.conf")
            << "worker_processes 1;\npid " << (n / "nginx.pid").string() << ";\nerror_log " << (n / "error.log").string()
            << ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  client_body_temp_path "
            << (n / "body").string() << ";\n  proxy_temp_path " << (n / "proxy").string() << ";\n  fastcgi_temp_path "
            << (n / "fcgi").string() << ";\n  uwsgi_temp_path " << (n / "uwsgi").string() << ";\n  scgi_temp_path "
            << (n / "scgi").string() << ";\n  server {\n    listen 127.0.0.1:" << port << ";\n    root "
            << (n / "www").string() << ";\n  }\n}\n";
        const pid_t server = start({nginx, "-p", n.string(), "-c", (n / "nginx.conf").string(), "-g", "daemon off;"},
                                   nullptr);
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            up = one_request(port, "GET /app.bin HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n") == 200;
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const Run floor = load(port, "GET /app.bin HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n", 200);
        stop(server);
        table.note("floor, nginx (one worker) serving the same 2,000 bytes as a static file to the same clients: " +
                   fixed(floor.per_second, 0) + " requests/s, p50 " + fixed(floor.p50_ms, 2) + " ms, p99 " +
                   fixed(floor.p99_ms, 2) + " ms" + (floor.failed > 0 ? ", " + std::to_string(floor.failed) + " failed" : ""));
    } else {
        table.note("no floor: nginx is not installed (Debian nginx-light)");
    }
    table.note("the service ran with --rate=100000 --max-per-source=1000 --max-connections=1000 --min-free=0 (every "
               "client is 127.0.0.1 here); 4 threads; each application fsynced to " + (work / "spool").string());
    table.print();
    fs::remove_all(work);
    return table.all_met() ? 0 : 1;
}

}  // namespace
}  // namespace telvo::bench

int main() { return telvo::bench::run(); }
