// Feeds arbitrary bytes to telvo-apps' reading of application files and aborts when it breaks
// what the program relies on:
// - recognise gives -1 or a role 0-6, and -1 for every size but 2,000, with the refusal
//   "not 2,000 bytes but <size>"; refusal is empty exactly when recognise finds a role;
// - a page composed from any 2,000 bytes for any role shows, for a file that is that role's,
//   exactly the file's characters; its fields' values are valid UTF-8 with no trailing blank;
// - the BinaryText export is 4,000 bytes of the page's cells, 0x1A and a 128-byte SAUCE record,
//   and the .ans export ends with 0x1A and a record whose FileSize is the art before it;
// - the same bytes as a sessions.log line parse without a fault.
// Seeds (fuzz/corpus/fuzz_apps/): the seven roles as telvo-appgen saved them in tmux.
// Input: the file's bytes (any length). When it is not 2,000 bytes long, its first 2,000 (padded
// with blanks) are still composed as a page, for the role byte 0 picks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/catalogue.hpp"
#include "apps/pictures.hpp"
#include "apps/reader/application.hpp"
#include "assets/forms.hpp"
#include "host/records/session_log.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

bool valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace telvo;
    const int role = apps::recognise(data, size);
    require(role >= -1 && role < 7);
    const std::string refusal = apps::refusal(data, size);
    require(refusal.empty() == (role >= 0));
    if (size != apps::application_bytes) require(role == -1 && refusal.rfind("not 2,000 bytes but ", 0) == 0);

    std::uint8_t bytes[apps::application_bytes];
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    const int shown = role >= 0 ? role : (size > 0 ? data[0] % 7 : 0);
    Cell page[screen_cells];
    apps::compose_page(shown, bytes, page);
    if (role >= 0)
        for (int k = 0; k < screen_cells; ++k) require(page[k].character == bytes[k]);
    for (int index = 0; index < field_count(shown); ++index) {
        const std::string value = apps::field_value(shown, index, bytes);
        require(valid_utf8(value) && (value.empty() || value.back() != ' '));
    }

    const apps::ArtCredits credits{apps::field_value(shown, 0, bytes), shown, "20261222"};
    const auto bin = apps::bin_file(page, credits);
    require(bin.size() == 4000 + 1 + 128 && bin[4000] == 0x1A && std::memcmp(bin.data() + 4001, "SAUCE00", 7) == 0);
    require(std::memcmp(bin.data(), page, 4000) == 0);
    const auto ans = apps::ans_file(page, credits);
    require(ans.size() > 129 && ans[ans.size() - 129] == 0x1A);
    const std::size_t art = ans.size() - 129;
    const std::size_t at = ans.size() - 128 + 90;
    const std::size_t file_size =
        ans[at] | std::size_t{ans[at + 1]} << 8 | std::size_t{ans[at + 2]} << 16 | std::size_t{ans[at + 3]} << 24;
    require(file_size == art);
    require(valid_utf8(apps::ansi_text(page)) && valid_utf8(apps::plain_text(page)));

    records::SessionLine line;
    if (records::parse_session_line(std::string_view(reinterpret_cast<const char*>(data), size), line))
        require(line.time.size() == 20);
    return 0;
}
