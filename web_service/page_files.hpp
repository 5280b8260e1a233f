// The page's files, read once at start-up and served from memory: nothing a request names can
// reach the file system. The Content-Security-Policy is made from what the page holds: the
// SHA-256 of each inline script and style of its HTML files.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace telvo::web_service {

struct PageFile {
    std::string content;
    std::string type;  // Content-Type
    std::string etag;  // "\"<digest>\""
};

struct Page {
    std::map<std::string, PageFile, std::less<>> files;
    std::string index;  // the file served at "/"
    std::string content_security_policy;
    std::string error;  // why the folder could not be read; empty when it was
};

// The regular files of `folder` (not below it; no symbolic link) whose names the service may
// serve and whose endings it knows, and config.json, which tells the page it was loaded from
// this service. The index is telvo-appgen.html, or index.html.
Page load_page(const std::string& folder);

// The policy the page's HTML satisfies: its inline scripts and styles by hash, WebAssembly
// compiled from bytes, requests only to its own origin, nothing else loaded.
std::string policy_for(const std::map<std::string, PageFile, std::less<>>& files);

// The SHA-256 of `text`, base64.
std::string sha256_base64(std::string_view text);

}  // namespace telvo::web_service
