// The benchmarks of telvo-apps: a spool of 10,000 applications in 1,000 connection directories
// (ten each, every one of other content, the seven roles in turn, and a sessions.log line per
// connection), then telvo-apps itself run on it as a user runs it: list, fields --csv (a CSV a
// role), and collect into an empty directory, each timed from outside (wall clock, from fork to
// the end) and its peak resident memory taken from the kernel's accounting (wait4). Then a spool
// of 100,000 in 10,000 directories, and list over it, once to warm the cache and once measured.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/table.hpp"
#include "console/keys.hpp"
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo::bench {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int per_connection = 10;
const char* const role_names[7] = {"Artist", "Lit", "Coder", "Musician", "Courier", "Distro", "Request"};

// One application of each role, saved by the program on the headless host.
std::vector<Bytes> saved_applications(const fs::path& where) {
    fs::create_directories(where);
    const fs::path previous = fs::current_path();
    fs::current_path(where);
    HeadlessHost host;
    host.key_at(6'000'000, ' ');
    std::vector<std::uint8_t> keys{keys::extended, keys::scan_right};
    for (int role = 0; role < 7; ++role) {
        keys.push_back(13);
        for (std::size_t i = 0; i < testing::form_fields(role).size(); ++i) {
            for (const char c : std::string(i == 0 ? "Bn" : "answer")) keys.push_back(static_cast<std::uint8_t>(c));
            keys.push_back(13);
        }
        keys.push_back('y');
        keys.push_back(keys::extended);
        keys.push_back(keys::scan_right);
    }
    for (const char c : std::string("\rx")) keys.push_back(static_cast<std::uint8_t>(c));
    testing::script(host, keys, 15'000'000);
    testing::run_program(host);
    std::vector<Bytes> files;
    for (const char* name : role_names) {
        std::ifstream in(std::string("Bn-") + name + ".app", std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::current_path(previous);
    return files;
}

void make_spool(const fs::path& spool, const std::vector<Bytes>& roles, int connections) {
    fs::create_directories(spool);
    std::ofstream log(spool / "sessions.log");
    int n = 0;
    for (int c = 0; c < connections; ++c) {
        char dir[64];
        std::snprintf(dir, sizeof dir, "20261222T%06dZ-Bench%04d", c % 240000, c);
        fs::create_directory(spool / dir);
        log << "2026-12-22T12:00:00Z client=192.0.2." << c % 250 << " dir=" << dir << " saved=" << per_connection
            << " status=0\n";
        for (int k = 0; k < per_connection; ++k, ++n) {
            const int role = n % 7;
            Bytes page = roles[static_cast<std::size_t>(role)];
            // The Real Name field (or the second field) holds the application's number: every
            // content differs, and every page is still its role's.
            const auto field = testing::form_fields(role)[1];
            char number[16];
            std::snprintf(number, sizeof number, "%06d", n % 1'000'000);
            for (int i = 0; i < 6; ++i)
                page[static_cast<std::size_t>((field.row - 1) * 80 + field.column - 1 + i)] =
                    static_cast<std::uint8_t>(number[i]);
            std::ofstream out(spool / dir / (std::string("Bn-") + role_names[role] + std::to_string(k) + ".app"),
                              std::ios::binary);
            out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
        }
    }
}

struct Measured {
    double seconds;
    double peak_mib;
    int status;
};

Measured run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // Spawned, not forked: the child's peak resident memory is its own, never this process's.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return {0, 0, -1};
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace
}  // namespace telvo::bench

int main() {
    using namespace telvo::bench;
    char pattern[] = "/tmp/telvo-apps-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    const auto roles = saved_applications(root / "saved");
    for (const auto& page : roles)
        if (page.size() != 2000) {
            std::fprintf(stderr, "apps bench: the program did not save its seven applications\n");
            return 1;
        }
    make_spool(root / "spool", roles, 1000);
    const std::string apps = TELVO_APPS;
    const std::string spool = (root / "spool").string();
    Table table;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        double seconds;
    };
    const Case cases[] = {
        {"telvo-apps list", {apps, "list", spool}, 1.0},
        {"telvo-apps fields --csv", {apps, "fields", "--csv", "--out", (root / "csv").string(), spool}, 1.0},
        {"telvo-apps collect, into an empty directory",
         {apps, "collect", spool, "--into", (root / "into").string()},
         3.0},
    };
    fs::create_directory(root / "csv");
    bool all_read = true;
    for (const Case& c : cases) {
        const Measured m = run(c.arguments);
        all_read = all_read && m.status == 0;
        table.add(std::string(c.what) + ": 10,000 applications", m.seconds, Sense::at_most, c.seconds, " s", 3);
        table.add(std::string(c.what) + ": peak resident", m.peak_mib, Sense::at_most, 16.0, " MiB", 2);
    }
    // 100,000 in 10,000 directories: list, warm.
    fs::remove_all(root / "spool");
    fs::remove_all(root / "csv");
    fs::remove_all(root / "into");
    make_spool(root / "large", roles, 10'000);
    const std::vector<std::string> large_list = {apps, "list", (root / "large").string()};
    run(large_list);  // the cache warmed
    const Measured large = run(large_list);
    all_read = all_read && large.status == 0;
    table.add("telvo-apps list: 100,000 applications, warm", large.seconds, Sense::at_most, 3.5, " s", 3);
    table.add("telvo-apps list: 100,000, peak resident", large.peak_mib, Sense::at_most, 64.0, " MiB", 2);
    table.note(
        "10,000 applications of the seven roles in 1,000 connection directories of a spool with its "
        "sessions.log, and 100,000 in 10,000; each command run once, as a process of its own, its output "
        "to /dev/null (list over 100,000 after one run to warm the cache).");
    if (!all_read) table.note("a command did not end with status 0");
    table.print();
    fs::remove_all(root);
    return table.all_met() && all_read ? 0 : 1;
}
