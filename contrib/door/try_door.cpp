// A board as far as a door sees one, to try the door without a board (and the door's end-to-end
// tests' board): it listens on loopback, takes one telnet caller, writes DOOR32.SYS for them with
// the accepted socket's descriptor as the handle (comm type 2), runs the door with that socket
// inherited, as a board's door menu does, waits for it and says how it ended:
//
//   try-door [--port=PORT] [--minutes=MINUTES] [--dir=DIR] [--emulation=N] [--port-file=FILE]
//            [PROGRAM [ARGUMENT...]]
//
// runs PROGRAM ARGUMENT... --door=DIR/door32.sys in the current directory (where the door saves
// without --spool). PROGRAM is telvo-appgen (the installed one, or the one beside try-door) when
// not given. PORT 0, the default, lets the kernel pick one; the port is printed, and written to
// FILE where asked. The status try-door ends with is the door's, as the board's wait saw it.
#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef TELVO_TRY_DOOR_PROGRAM
#define TELVO_TRY_DOOR_PROGRAM "telvo-appgen"
#endif

namespace {

constexpr const char usage[] =
    "Usage: try-door [--port=PORT] [--minutes=MINUTES] [--dir=DIR] [--emulation=N]\n"
    "                [--port-file=FILE] [PROGRAM [ARGUMENT...]]\n"
    "Listens on 127.0.0.1:PORT for one telnet caller and runs PROGRAM (telvo-appgen) as a\n"
    "board's door for them: DIR/door32.sys (DIR: the current directory) with the caller's\n"
    "socket, MINUTES left (30), emulation N (1: ANSI).\n";

bool number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out >= low && out <= high;
}

// telvo-appgen as installed beside try-door's folder (TELVO_TRY_DOOR_PROGRAM, relative to it),
// or beside try-door itself (the build tree), or from PATH.
std::string default_program() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        const std::string folder = std::string(self, static_cast<std::size_t>(std::strrchr(self, '/') - self));
        for (const std::string& candidate : {folder + "/" TELVO_TRY_DOOR_PROGRAM, folder + "/telvo-appgen"})
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "telvo-appgen";
}

}  // namespace

int main(int argc, char** argv) {
    long port = 0, minutes = 30, emulation = 1;
    std::string dir = ".", port_file;
    const option options[] = {{"port", required_argument, nullptr, 'p'},      {"minutes", required_argument, nullptr, 'm'},
                              {"dir", required_argument, nullptr, 'd'},       {"emulation", required_argument, nullptr, 'e'},
                              {"port-file", required_argument, nullptr, 'f'}, {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    for (int c; (c = ::getopt_long(argc, argv, "+h", options, nullptr)) != -1;) {
        bool ok = true;
        switch (c) {
        case 'p': ok = number(optarg, 0, 65535, port); break;
        case 'm': ok = number(optarg, 0, 100000, minutes); break;
        case 'e': ok = number(optarg, 0, 9, emulation); break;
        case 'd': dir = optarg; break;
        case 'f': port_file = optarg; break;
        case 'h': std::fputs(usage, stdout); return 0;
        default: ok = false;
        }
        if (!ok) {
            if (c == 'p' || c == 'm' || c == 'e') std::fprintf(stderr, "try-door: a number out of range: '%s'\n", optarg);
            std::fputs(usage, stderr);
            return 2;
        }
    }
    std::vector<std::string> command;
    for (int i = optind; i < argc; ++i) command.emplace_back(argv[i]);
    if (command.empty()) command.push_back(default_program());

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "try-door: cannot listen on 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
        return 1;
    }
    const unsigned listening = ntohs(address.sin_port);
    if (!port_file.empty()) {
        const std::string temporary = port_file + ".new";
        FILE* out = std::fopen(temporary.c_str(), "w");
        if (out == nullptr || std::fprintf(out, "%u\n", listening) < 0 || std::fclose(out) != 0 ||
            std::rename(temporary.c_str(), port_file.c_str()) != 0) {
            std::fprintf(stderr, "try-door: cannot write %s: %s\n", port_file.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::fprintf(stderr, "try-door: waiting for one caller: telnet 127.0.0.1 %u\n", listening);
    const int caller = ::accept(listener, nullptr, nullptr);  // without CLOEXEC: the door inherits it
    if (caller < 0) {
        std::fprintf(stderr, "try-door: accept: %s\n", std::strerror(errno));
        return 1;
    }
    ::close(listener);

    // DOOR32.SYS as boards write it, CR LF ended: comm type 2, the socket, the baud rate, the
    // board, the user's record number, real name and handle, security level, minutes left,
    // emulation, node.
    const std::string drop = dir + "/door32.sys";
    FILE* out = std::fopen(drop.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "try-door: cannot write %s: %s\n", drop.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(out, "2\r\n%d\r\n38400\r\nTry-door 1.0\r\n7\r\nZachary Quill\r\nZq\r\n20\r\n%ld\r\n%ld\r\n3\r\n", caller,
                 minutes, emulation);
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "try-door: cannot write %s: %s\n", drop.c_str(), std::strerror(errno));
        return 1;
    }

    command.push_back("--door=" + drop);
    std::vector<char*> arguments;
    for (std::string& word : command) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    const pid_t door = ::fork();
    if (door < 0) {
        std::fprintf(stderr, "try-door: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (door == 0) {
        ::execvp(arguments[0], arguments.data());
        std::fprintf(stderr, "try-door: cannot run %s: %s\n", arguments[0], std::strerror(errno));
        std::_Exit(127);
    }
    ::close(caller);
    // Ctrl-C in try-door's own terminal is for the door only where the door takes it.
    std::signal(SIGINT, SIG_IGN);
    int status = 0;
    while (::waitpid(door, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "try-door: the door was killed by signal %d (%s)\n", WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    std::fprintf(stderr, "try-door: the door ended with status %d\n", WEXITSTATUS(status));
    return WEXITSTATUS(status);
}
