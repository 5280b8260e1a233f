// collect: every complete application out of one or more spools into DIR/<role>/, each once,
// named from its handle prefix, the time it was saved and a short hash of its content, and
// DIR/index.csv, which gains a row for each copy made.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "apps/catalogue.hpp"
#include "apps/commands.hpp"
#include "apps/reader/application.hpp"
#include "apps/staged_file.hpp"
#include "apps/text_formats.hpp"
#include "assets/forms.hpp"
#include "host/records/small_file.hpp"
#include "host/records/utc_time.hpp"

namespace telvo::apps {

namespace {

constexpr int hash_digits = 12;

// FNV-1a over the 2,000 bytes; the copies are told apart by content, the hash only finds the
// candidates quickly (equal hashes are compared byte for byte).
std::uint64_t content_hash(const std::uint8_t* bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < application_bytes; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string hash_text(std::uint64_t hash) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", hash_digits,
                  static_cast<unsigned long long>(hash >> (64 - 4 * hash_digits)));
    return text;
}

// What the index holds so far, copied into `out` in pieces: true with `any` false where there
// is none yet; false with `error` where it cannot be read (a link, a FIFO, a device), since
// every copy made would then be missing from it. Opened without waiting, read only when it is
// a regular file.
bool copy_index(const std::string& path, StagedFile& out, bool& any, std::string& error) {
    any = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        error = path + ": cannot be read: " + (errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file, not read";
        return false;
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": cannot be read: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        out.write(std::string(buffer, static_cast<std::size_t>(n)));
        any = true;
    }
    ::close(fd);
    return true;
}

bool same_content(const std::string& path, const std::uint8_t* bytes) {
    std::string text;
    return records::read_small_file(path, text, {application_bytes, false, true}) &&
           text.size() == application_bytes && std::memcmp(text.data(), bytes, application_bytes) == 0;
}

std::string index_header() {
    std::string line = "file,role,handle,real name,saved,connected,client,copy";
    for (int role = 0; role < 7; ++role)
        for (int index = 0; index < field_count(role); ++index)
            line += "," + csv_cell(std::string(role_name(role)) + ": " + field_labels[role][index]);
    return line + "\r\n";
}

std::string index_row(const Found& found, const std::string& copy) {
    std::string line = csv_cell(found.path) + "," + role_name(found.role) + "," +
                       csv_cell(field_value(found.role, 0, found.bytes)) + ",";
    if (const int real = real_name_field(found.role); real >= 0)
        line += csv_cell(field_value(found.role, real, found.bytes));
    line += "," + records::utc_iso(found.saved) + ",";
    if (found.connection != nullptr)
        line += csv_cell(found.connection->time) + "," + csv_cell(found.connection->client);
    else
        line += ",";
    line += "," + csv_cell(copy);
    for (int role = 0; role < 7; ++role)
        for (int index = 0; index < field_count(role); ++index) {
            line += ",";
            if (role == found.role) line += csv_cell(field_value(role, index, found.bytes));
        }
    return line + "\r\n";
}

// The copies hold what applicants gave (addresses, phone numbers): like the spool's connection
// directories, what collect makes is for its owner alone.
constexpr unsigned private_directory = 0700;
constexpr unsigned private_file = 0600;

// A directory that exists, or is made with the ones above it, and is not a link.
bool ensure_directory(const std::string& path, std::string& error) {
    return make_directories(path, private_directory, false, error);
}

}  // namespace

int collect_command(const Arguments& arguments) {
    const std::vector<std::string>& spools = arguments.paths;
    const std::string& into = arguments.into;
    std::string error;
    if (!ensure_directory(into, error)) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
        return status_refused;
    }
    // What is already there: the copies of each role, by the hash in their names.
    std::unordered_multimap<std::string, std::string> copies;
    for (int role = 0; role < 7; ++role) {
        const std::string folder = into + "/" + role_name(role);
        DIR* directory = ::opendir(folder.c_str());
        if (directory == nullptr) continue;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name[0] == '.' || name.size() < hash_digits + 5 || name.compare(name.size() - 4, 4, ".app") != 0)
                continue;
            copies.emplace(name.substr(name.size() - 4 - hash_digits, hash_digits), folder + "/" + name);
        }
        ::closedir(directory);
    }

    Catalogue catalogue(program_name);
    struct stat into_info {};
    if (::stat(into.c_str(), &into_info) == 0) catalogue.exclude_directory(into_info.st_dev, into_info.st_ino);
    // The index: what it held, then a row for each copy as it is made, in a temporary file that
    // takes the name at the end (and is dropped when nothing was copied).
    StagedFile index(into, "index.csv", true, private_file);
    bool indexed = false;
    if (!copy_index(into + "/index.csv", index, indexed, error)) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
        return status_refused;
    }
    if (!indexed) index.write((arguments.bom ? std::string(utf8_bom) : std::string()) + index_header());
    int copied = 0;
    int known = 0;
    bool failed = false;
    bool made_folder[7] = {};
    catalogue.walk(spools, [&](const Found& found) {
        const std::string hash = hash_text(content_hash(found.bytes));
        const auto [first, last] = copies.equal_range(hash);
        for (auto at = first; at != last; ++at) {
            if (same_content(at->second, found.bytes)) {
                ++known;
                return;
            }
        }
        const std::string folder = into + "/" + role_name(found.role);
        if (!made_folder[found.role]) {
            std::string folder_error;
            if (!ensure_directory(folder, folder_error)) {
                std::fprintf(stderr, "%s: %s\n", program_name, folder_error.c_str());
                failed = true;
                return;
            }
            made_folder[found.role] = true;
        }
        std::string name =
            file_name_prefix_of(found.role, found.bytes) + "-" + records::utc_compact(found.saved) + "-" + hash;
        // Two contents of one hash: the second gets a number, and keeps the hash at the end.
        for (int n = 2; copies.count(hash) > 0 && n < 100; ++n) {
            const std::string numbered = file_name_prefix_of(found.role, found.bytes) + "-" +
                                         records::utc_compact(found.saved) + "-" + std::to_string(n) + "-" + hash;
            struct stat exists {};
            if (::lstat((folder + "/" + numbered + ".app").c_str(), &exists) != 0) {
                name = numbered;
                break;
            }
        }
        StagedFile file(folder, name + ".app", false, private_file);
        file.write(std::string(reinterpret_cast<const char*>(found.bytes), application_bytes));
        std::string copy_error;
        if (!file.commit(copy_error, found.saved, found.saved_ns)) {
            std::fprintf(stderr, "%s: %s\n", program_name, copy_error.c_str());
            failed = true;
            return;
        }
        copies.emplace(hash, file.path());
        index.write(index_row(found, std::string(role_name(found.role)) + "/" + name + ".app"));
        ++copied;
    });

    if (copied > 0) {
        std::string index_error;
        if (!index.commit(index_error)) {
            std::fprintf(stderr, "%s: %s\n", program_name, index_error.c_str());
            failed = true;
        }
    }
    if (!arguments.quiet) std::printf("%d new, %d already in %s\n", copied, known, shown_path(into).c_str());
    return catalogue.refused() || failed ? status_refused : status_ok;
}

}  // namespace telvo::apps
