// telvo-appgen-web: the page and its applications over HTTP (see service.hpp).
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "web_service/options.hpp"
#include "web_service/service.hpp"

namespace {

// The installed page beside the program: /usr/sbin/../share/telvo-appgen/web for /usr.
std::string default_page() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "/usr/share/telvo-appgen/web";
    std::string folder(self, static_cast<std::size_t>(n));
    folder.resize(folder.find_last_of('/') + 1);
    return folder + TELVO_PAGE_FROM_PROGRAM;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace telvo::web_service;
    const std::string page = default_page();
    const CommandLine line = parse_command_line(argc, argv, page);
    switch (line.action) {
    case CommandLine::Action::help: std::fputs(help_text(page).c_str(), stdout); return 0;
    case CommandLine::Action::version: std::puts("telvo-appgen-web " TELVO_VERSION); return 0;
    case CommandLine::Action::usage_error:
        std::fprintf(stderr, "telvo-appgen-web: %s\nTry 'telvo-appgen-web --help'.\n", line.error.c_str());
        return 2;
    case CommandLine::Action::serve: break;
    }
    struct stat spool {};
    if (::stat(line.options.spool.c_str(), &spool) != 0 || !S_ISDIR(spool.st_mode)) {
        std::fprintf(stderr, "telvo-appgen-web: the spool %s is not a directory\n", line.options.spool.c_str());
        return 1;
    }
    // The end is asked for by a signal, waited for here; no handler runs.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);  // before any thread starts: they all inherit it
    ::signal(SIGPIPE, SIG_IGN);
    Service service(line.options);
    if (!service.running()) {
        std::fprintf(stderr, "telvo-appgen-web: %s\n", service.error().c_str());
        return 1;
    }
    std::printf("listening on %s\n", service.url().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    ::sigwait(&ending, &signal_number);
    return 0;
}
