// telvo-appgen-web's checks in process: which path names which page file, which body is an
// application and under which name (against what the program itself saved), which address a
// request counts as coming from, the spool as the SSH service lays it out (read back by
// telvo-apps' own parser of sessions.log), the page's policy hashes and the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apps/reader/application.hpp"
#include "host/records/session_log.hpp"
#include "saved_applications.hpp"
#include "support/form_fixtures.hpp"
#include "web_service/checks.hpp"
#include "web_service/options.hpp"
#include "web_service/page_files.hpp"
#include "web_service/spool.hpp"

namespace telvo::web_service {
namespace {

TEST(PageFileOf, OnlyPlainNamesOfThePageFolder) {
    const struct {
        const char* path;
        const char* file;  // "" for refused
    } cases[] = {
        {"/", "telvo-appgen.html"},
        {"/telvo-appgen.html", "telvo-appgen.html"},
        {"/config.json", "config.json"},
        {"/a_b-c.1.js", "a_b-c.1.js"},
        {"", ""},
        {"telvo-appgen.html", ""},      // not absolute
        {"/../etc/passwd", ""},         // outside, as decoded from /%2e%2e/
        {"/..", ""},
        {"/.", ""},
        {"/.hidden", ""},
        {"/sub/file.js", ""},           // no folder below
        {"/sub/", ""},
        {"//etc/passwd", ""},
        {"/a\\b", ""},                  // a backslash is no separator here, but no name either
        {"/a%2fb", ""},                 // an encoding left undecoded
        {"/a b", ""},
        {"/a\nb", ""},
        {"/\xc3\xa9.html", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(page_file_of(c.path, "telvo-appgen.html"), c.file) << c.path;
    EXPECT_EQ(page_file_of("/" + std::string(128, 'a'), "i"), std::string(128, 'a'));
    EXPECT_EQ(page_file_of("/" + std::string(129, 'a'), "i"), "");
    std::string with_nul = "/a";
    with_nul += '\0';
    with_nul += "b";
    EXPECT_EQ(page_file_of(with_nul, "i"), "");
}

TEST(CheckBody, EachRoleSavedByTheProgramIsTakenUnderTheNameTheProgramGaveIt) {
    const struct {
        int role;
        const char* handle;
    } cases[] = {{0, "Zq"}, {1, "Ab"}, {2, ".x"}, {3, "/x"}, {4, ":x"}, {5, "x."}, {6, "\x82x"}};
    for (const auto& c : cases) {
        const auto saved = testing::save_with_program(c.role, c.handle);
        ASSERT_EQ(saved.bytes.size(), 2000U) << c.handle;
        const BodyCheck check = check_body(saved.bytes.data(), saved.bytes.size());
        EXPECT_EQ(check.status, 201) << check.reason;
        EXPECT_EQ(check.role, c.role);
        EXPECT_EQ(check.name, saved.name);
    }
}

TEST(CheckBody, WhatIsNoApplicationIsRefusedWithItsReason) {
    const auto artist = testing::save_with_program(0, "Zq");
    ASSERT_EQ(artist.bytes.size(), 2000U);
    std::vector<std::uint8_t> longer = artist.bytes;
    longer.push_back(' ');
    std::vector<std::uint8_t> random(2000);
    std::mt19937 generator(7);
    for (auto& b : random) b = static_cast<std::uint8_t>(generator());
    // A label of the form changed: row 14 onwards is the form; its first non-blank, non-field
    // cell is a label's letter.
    const auto lit = testing::save_with_program(1, "Ab");
    std::vector<std::uint8_t> relabelled = lit.bytes;
    const auto fields = testing::form_fields(1);
    const std::size_t label = static_cast<std::size_t>((fields[0].row - 1) * 80 + 1);  // column 2 of the handle's row
    ASSERT_NE(relabelled[label], ' ');
    relabelled[label] ^= 0x20;
    const struct {
        const char* what;
        std::vector<std::uint8_t> body;
        int status;
        const char* reason;
    } cases[] = {
        {"empty", {}, 400, "not 2,000 bytes but 0"},
        {"1,999 bytes", std::vector<std::uint8_t>(artist.bytes.begin(), artist.bytes.end() - 1), 400,
         "not 2,000 bytes but 1,999"},
        {"2,001 bytes", longer, 400, "not 2,000 bytes but 2,001"},
        {"random", random, 422, "matches no form"},
        {"a label changed", relabelled, 422, "matches no form"},
    };
    for (const auto& c : cases) {
        const BodyCheck check = check_body(c.body.data(), c.body.size());
        EXPECT_EQ(check.status, c.status) << c.what;
        EXPECT_EQ(check.reason, c.reason) << c.what;
        EXPECT_TRUE(check.name.empty()) << c.what;
    }
}

TEST(ClientAddress, TheProxysWordOnlyFromTheTrustedProxyAndOnlyItsOwnEntry) {
    const struct {
        const char* peer;
        const char* trusted;
        const char* real_ip;
        const char* forwarded;
        const char* client;
    } cases[] = {
        {"192.0.2.7", "", "198.51.100.1", "198.51.100.2", "192.0.2.7"},          // nobody trusted
        {"192.0.2.7", "127.0.0.1", "198.51.100.1", "198.51.100.2", "192.0.2.7"},  // not the proxy
        {"127.0.0.1", "127.0.0.1", "", "198.51.100.2", "198.51.100.2"},
        {"127.0.0.1", "127.0.0.1", "", "6.6.6.6, 198.51.100.2", "198.51.100.2"},  // a forged entry first
        {"127.0.0.1", "127.0.0.1", "", "6.6.6.6,198.51.100.2 ", "198.51.100.2"},
        {"127.0.0.1", "127.0.0.1", "", "6.6.6.6, 7.7.7.7, 198.51.100.2", "198.51.100.2"},
        {"127.0.0.1", "127.0.0.1", "198.51.100.1", "", "198.51.100.1"},
        {"127.0.0.1", "127.0.0.1", "6.6.6.6", "198.51.100.2", "198.51.100.2"},  // its own appended entry first
        {"127.0.0.1", "127.0.0.1", "", "198.51.100.2, x; rm -rf /", "127.0.0.1"},  // not an address: the peer
        {"127.0.0.1", "127.0.0.1", "unknown", "", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", "", "", "127.0.0.1"},
        {"::1", "::1", "", "2001:db8::7", "2001:db8::7"},
        {"::1", "::1", "", "[2001:db8::7]:443", "::1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client_address(c.peer, c.trusted, c.real_ip, c.forwarded), c.client)
            << c.peer << " trusting " << c.trusted << " XRI " << c.real_ip << " XFF " << c.forwarded;
}

TEST(Spool, OneDirectoryEachTheFileWholeAndALineTelvoAppsReads) {
    testing::ScratchDirectory directory;
    const auto artist = testing::save_with_program(0, "Zq");
    const std::string spool = directory.path();
    const std::time_t start = 1'766'404'800;  // 2025-12-22T12:00:00Z
    const Kept first = keep_application(spool, artist.name, artist.bytes.data(), 2000, "192.0.2.7", start);
    const Kept second = keep_application(spool, artist.name, artist.bytes.data(), 2000, "2001:db8::7", start);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(first.logged && second.logged);
    EXPECT_NE(first.directory, second.directory);  // the same name at the same second never meets
    // All eight characters after the time are random (no template letters left over).
    EXPECT_FALSE(first.directory.substr(17, 2) == "XX" && second.directory.substr(17, 2) == "XX");
    for (const Kept* kept : {&first, &second}) {
        EXPECT_EQ(kept->directory.size(), 25U) << kept->directory;
        EXPECT_EQ(kept->directory.substr(0, 17), "20251222T120000Z-");
        struct stat info {};
        ASSERT_EQ(::stat((spool + "/" + kept->directory).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700U);
        EXPECT_EQ(std::vector<std::string>{artist.name},
                  [&] {
                      std::vector<std::string> names;
                      for (const auto& e : std::filesystem::directory_iterator(spool + "/" + kept->directory))
                          names.push_back(e.path().filename().string());
                      return names;
                  }());
        const std::string copy = testing::read_whole_file(spool + "/" + kept->directory + "/" + artist.name);
        EXPECT_EQ(copy, std::string(artist.bytes.begin(), artist.bytes.end()));
    }
    const std::string log = testing::read_whole_file(spool + "/sessions.log");
    const std::size_t newline = log.find('\n');
    ASSERT_NE(newline, std::string::npos);
    records::SessionLine line;
    ASSERT_TRUE(records::parse_session_line(std::string_view(log).substr(0, newline), line));
    EXPECT_EQ(line.time, "2025-12-22T12:00:00Z");
    ASSERT_NE(line.find("client"), nullptr);
    ASSERT_NE(line.find("dir"), nullptr);
    EXPECT_EQ(*line.find("client"), "192.0.2.7");
    EXPECT_EQ(*line.find("dir"), first.directory);
    EXPECT_EQ(log.substr(0, newline), "2025-12-22T12:00:00Z client=192.0.2.7 dir=" + first.directory + " saved=1 status=0");
    ASSERT_TRUE(records::parse_session_line(std::string_view(log).substr(newline + 1), line));
    ASSERT_NE(line.find("client"), nullptr);
    EXPECT_EQ(*line.find("client"), "2001:db8::7");
}

TEST(Spool, ALogThatIsASymbolicLinkIsNotWrittenThrough) {
    testing::ScratchDirectory directory;
    const auto artist = testing::save_with_program(0, "Zq");
    testing::write_whole_file("elsewhere", "");
    std::filesystem::create_directory("spool");
    std::filesystem::create_symlink("../elsewhere", "spool/sessions.log");
    const Kept kept = keep_application("spool", artist.name, artist.bytes.data(), 2000, "192.0.2.7", 0);
    EXPECT_TRUE(kept.ok);  // the application is kept all the same
    EXPECT_FALSE(kept.logged);
    EXPECT_EQ(testing::read_whole_file("elsewhere"), "");
}

TEST(Spool, AFileThatCannotBeWrittenLeavesNothing) {
    testing::ScratchDirectory directory;
    const std::uint8_t bytes[2000] = {};
    // A name the directory cannot take (a separator): the temporary file fails and all goes.
    const Kept kept = keep_application(directory.path(), "no/such", bytes, 2000, "192.0.2.7", 0);
    EXPECT_FALSE(kept.ok);
    EXPECT_TRUE(directory.entries().empty());
}

TEST(Policy, InlineScriptsAndStylesByTheirHashes) {
    std::map<std::string, PageFile, std::less<>> files;
    files["p.html"] = {"<style>abc</style><script>abc</script><script src=\"x.js\"></script><script>\n</script>",
                       "text/html; charset=utf-8", {}};
    files["x.js"] = {"<script>ignored</script>", "text/javascript; charset=utf-8", {}};
    const std::string policy = policy_for(files);
    // SHA-256("abc") and SHA-256("\n"), from FIPS 180-2's example and sha256sum, in base64.
    const std::string abc = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";
    const std::string newline = "'sha256-AbpHGcgLb+kRsJGnwFEktk7uzpZOCcBY74+YBdrKVGs='";
    const std::string scripts = policy.substr(0, policy.find("; style-src"));
    EXPECT_NE(scripts.find("script-src 'self' 'wasm-unsafe-eval' "), std::string::npos) << policy;
    EXPECT_NE(scripts.find(abc), std::string::npos) << policy;
    EXPECT_NE(scripts.find(newline), std::string::npos) << policy;
    EXPECT_NE(policy.find("style-src 'self' " + abc + ";"), std::string::npos) << policy;
    // Neither the empty element with a src (SHA-256 of nothing) nor a script file's text.
    EXPECT_EQ(policy.find("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="), std::string::npos) << policy;
    std::size_t hashes = 0;
    for (std::size_t at = 0; (at = policy.find("'sha256-", at)) != std::string::npos; ++at) ++hashes;
    EXPECT_EQ(hashes, 3U) << policy;
    EXPECT_EQ(policy.rfind("default-src 'none'", 0), 0U);
}

TEST(CommandLine, DefaultsTheBoundsAndWhatIsRefused) {
    auto parse = [](std::vector<std::string> words) {
        std::vector<char*> argv;
        static std::vector<std::string> kept;
        kept = std::move(words);
        kept.insert(kept.begin(), "telvo-appgen-web");
        for (auto& w : kept) argv.push_back(w.data());
        return parse_command_line(static_cast<int>(argv.size()), argv.data(), "/page");
    };
    const CommandLine plain = parse({"--spool=/s"});
    ASSERT_EQ(plain.action, CommandLine::Action::serve) << plain.error;
    EXPECT_EQ(plain.options.address, "127.0.0.1");
    EXPECT_EQ(plain.options.port, 8080);
    EXPECT_EQ(plain.options.page_dir, "/page");
    EXPECT_EQ(plain.options.rate_per_minute, 10U);
    const CommandLine all = parse({"--listen=[::1]:0", "--spool", "/s", "--page=/p", "--trust-proxy=127.0.0.1",
                                   "--rate=1000", "--max-connections=9", "--max-per-source=3", "--idle-timeout=2",
                                   "--request-timeout=3", "--min-free=0", "--max-body=4096", "--threads=1"});
    ASSERT_EQ(all.action, CommandLine::Action::serve) << all.error;
    EXPECT_EQ(all.options.address, "::1");
    EXPECT_EQ(all.options.port, 0);
    EXPECT_EQ(all.options.trust_proxy, "127.0.0.1");
    EXPECT_EQ(all.options.rate_per_minute, 1000U);
    EXPECT_EQ(all.options.max_connections, 9U);
    EXPECT_EQ(all.options.max_per_source, 3U);
    EXPECT_EQ(all.options.idle_timeout_s, 2U);
    EXPECT_EQ(all.options.request_timeout_s, 3U);
    EXPECT_EQ(all.options.min_free_bytes, 0U);
    EXPECT_EQ(all.options.max_body_bytes, 4096U);
    EXPECT_EQ(parse({"-h"}).action, CommandLine::Action::help);
    EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::version);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {}, {"--spool=/s", "--listen=localhost:80"}, {"--spool=/s", "--listen=::1:80"},
             {"--spool=/s", "--listen=1.2.3.4:65536"}, {"--spool=/s", "--listen=1.2.3.4"},
             {"--spool=/s", "--trust-proxy=nginx"}, {"--spool=/s", "--rate=0"}, {"--spool=/s", "--rate=-1"},
             {"--spool=/s", "--max-body=1999"}, {"--spool=/s", "--idle-timeout=x"}, {"--spool=/s", "--bogus"},
             {"--spool=/s", "extra"}, {"--spool"}})
        EXPECT_EQ(parse(bad).action, CommandLine::Action::usage_error) << (bad.empty() ? "" : bad.back());
}

}  // namespace
}  // namespace telvo::web_service
