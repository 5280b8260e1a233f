#include "web_service/page_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "web_service/checks.hpp"

namespace telvo::web_service {

namespace {

constexpr char config_json[] = "{\"service\":\"telvo-appgen-web\",\"applications\":\"applications\"}\n";

bool read_file(int dir_fd, const char* name, std::string& content) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// The text of each element `tag` (script or style) written inline in `html`.
void inline_blocks(std::string_view html, std::string_view tag, std::set<std::string>& hashes) {
    const std::string open = "<" + std::string(tag), close = "</" + std::string(tag);
    std::size_t at = 0;
    while ((at = html.find(open, at)) != std::string_view::npos) {
        const std::size_t end_of_tag = html.find('>', at);
        if (end_of_tag == std::string_view::npos) return;
        const std::string_view attributes = html.substr(at, end_of_tag - at);
        const std::size_t closing = html.find(close, end_of_tag);
        if (closing == std::string_view::npos) return;
        if (attributes.find(" src=") == std::string_view::npos)
            hashes.insert("'sha256-" + sha256_base64(html.substr(end_of_tag + 1, closing - end_of_tag - 1)) + "'");
        at = closing;
    }
}

}  // namespace

std::string sha256_base64(std::string_view text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
    base64_encode_raw(encoded, sizeof digest, digest);
    return encoded;
}

std::string policy_for(const std::map<std::string, PageFile, std::less<>>& files) {
    std::set<std::string> scripts, styles;
    for (const auto& [name, file] : files) {
        if (file.type.rfind("text/html", 0) != 0) continue;
        inline_blocks(file.content, "script", scripts);
        inline_blocks(file.content, "style", styles);
    }
    std::string policy = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'";
    for (const auto& hash : scripts) policy += " " + hash;
    policy += "; style-src 'self'";
    for (const auto& hash : styles) policy += " " + hash;
    // The module's WebAssembly is inlined as a data: URI, which it fetches.
    policy += "; connect-src 'self' data:; img-src 'self' blob: data:; base-uri 'none'; form-action 'none'; "
              "frame-ancestors 'none'";
    return policy;
}

Page load_page(const std::string& folder) {
    Page page;
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dir_fd < 0 ? nullptr : ::fdopendir(dir_fd);
    if (dir == nullptr) {
        page.error = "cannot read the page's folder " + folder + ": " + std::strerror(errno);
        if (dir_fd >= 0) ::close(dir_fd);
        return page;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only what a request could name, and only what the page can use.
        if (page_file_of("/" + name, "") != name || content_type_of(name).empty() || name == "config.json") continue;
        PageFile file;
        if (!read_file(dir_fd, name.c_str(), file.content)) continue;
        file.type = content_type_of(name);
        page.files.emplace(name, std::move(file));
    }
    ::closedir(dir);
    page.files.emplace("config.json", PageFile{config_json, "application/json", {}});
    for (auto& [name, file] : page.files) file.etag = "\"" + sha256_base64(file.content).substr(0, 22) + "\"";
    for (const char* index : {"telvo-appgen.html", "index.html"})
        if (page.files.count(index) != 0) {
            page.index = index;
            break;
        }
    if (page.index.empty()) page.error = "the page's folder " + folder + " holds neither telvo-appgen.html nor index.html";
    page.content_security_policy = policy_for(page.files);
    return page;
}

}  // namespace telvo::web_service
