// A board as far as a door sees one, for the end-to-end tests: it listens on loopback (a port the
// kernel picks, written to PORT_FILE), accepts one caller, writes DIR/door32.sys for them with the
// accepted socket's descriptor as the handle, and runs the door in its own place (exec), the
// socket inherited, as a board's door menu does:
//
//   telvo_test_board PORT_FILE DIR MINUTES PROGRAM [ARGUMENT...]
//
// runs PROGRAM ARGUMENT... --door DIR/door32.sys. TELVO_TEST_BOARD_EMULATION, when set, is the
// emulation the drop file gives (1, ANSI, otherwise).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT_FILE DIR MINUTES PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("telvo_test_board: listen");
        return 1;
    }
    const std::string port_file = argv[1];
    const std::string temporary = port_file + ".new";
    if (FILE* out = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(out, "%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
        std::fclose(out);
        std::rename(temporary.c_str(), port_file.c_str());
    }
    const int caller = ::accept(listener, nullptr, nullptr);  // without CLOEXEC: the door inherits it
    if (caller < 0) {
        std::perror("telvo_test_board: accept");
        return 1;
    }
    ::close(listener);
    const std::string drop = std::string(argv[2]) + "/door32.sys";
    FILE* out = std::fopen(drop.c_str(), "w");
    if (out == nullptr) {
        std::perror("telvo_test_board: door32.sys");
        return 1;
    }
    // DOOR32.SYS as boards write it, CR LF ended.
    const char* emulation = std::getenv("TELVO_TEST_BOARD_EMULATION");
    std::fprintf(out,
                 "2\r\n%d\r\n38400\r\nTest Board 1.0\r\n7\r\nZachary Quill\r\nZq\r\n20\r\n%s\r\n%s\r\n3\r\n",
                 caller, argv[3], emulation != nullptr ? emulation : "1");
    std::fclose(out);
    std::vector<char*> arguments(argv + 4, argv + argc);
    std::string door_option = "--door=" + drop;
    arguments.push_back(door_option.data());
    arguments.push_back(nullptr);
    ::execv(arguments[0], arguments.data());
    std::perror("telvo_test_board: exec");
    return 127;
}
