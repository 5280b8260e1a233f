// telvo-appgen in a web page: the page (host/web/page.js) starts this once for every run, with
// its settings in Module.page.config. The page people are given runs with none; the test mode's
// settings come only from a test driver (see page.js), never from the page's address.
#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/host_side.hpp"
#include "driver/driver.hpp"
#include "host/web/key_map.hpp"
#include "host/web/web_host.hpp"

// A JavaScript body, which the C++ formatter must leave alone.
// clang-format off
EM_JS(char*, js_config, (const char* name), {
    const value = Module.page.config[UTF8ToString(name)];
    return value === undefined || value === null ? 0 : allocateUTF8(String(value));
});
EM_JS(void, js_refuse, (const char* message), { Module.page.refuse(UTF8ToString(message)); });
EM_JS(void, js_key_read, (int value), { Module.page.keyRead(value); });
// clang-format on

namespace {

std::string config(const char* name) {
    char* value = js_config(name);
    if (value == nullptr) return {};
    std::string text(value);
    std::free(value);
    return text;
}

}  // namespace

// The page's keydown: the page writes KeyboardEvent.key and then KeyboardEvent.code as UTF-8 into
// the buffer, then asks for the key's values for the program, packed as count | first << 8 |
// second << 16, with bit 24 set when the browser's own action is to be kept; -1 for a key the
// program has no use for. Modifiers: 1 Shift, 2 Ctrl, 4 Alt, 8 AltGraph. (Plain calls: the page
// makes them while the program waits.)
namespace {
char key_text[128];
}
extern "C" EMSCRIPTEN_KEEPALIVE char* telvo_web_key_buffer() { return key_text; }
extern "C" EMSCRIPTEN_KEEPALIVE int telvo_web_key(int key_length, int code_length, int modifiers) {
    if (key_length < 0 || code_length < 0 || key_length + code_length > static_cast<int>(sizeof key_text)) return -1;
    const std::string_view text(key_text, static_cast<std::size_t>(key_length + code_length));
    const telvo::web::MappedKey mapped = telvo::web::map_browser_key(
        text.substr(0, static_cast<std::size_t>(key_length)), text.substr(static_cast<std::size_t>(key_length)),
        telvo::web::KeyModifiers{(modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0,
                                 (modifiers & 8) != 0});
    if (mapped.count == 0) return -1;
    return mapped.count | mapped.values[0] << 8 | mapped.values[1] << 16 | (mapped.browser_keeps ? 1 << 24 : 0);
}

namespace {
telvo::web::WebHost* web_host = nullptr;
}

// The screen last presented, 80 x 25 cells of character and attribute, for the page's tests.
extern "C" EMSCRIPTEN_KEEPALIVE const telvo::Cell* telvo_web_cells() {
    return web_host == nullptr ? nullptr : web_host->presented_cells();
}

namespace {

// The test driver's way to see the page's handling of a module that dies: after a first pause
// (so on a resumed wait, as most of a run is), the memory runs out or the code traps.
void fault(const std::string& kind) {
    telvo::delay_ms(200);
    if (kind == "oom") {
        static char* volatile blocks[64];
        for (unsigned i = 0;; ++i) {
            char* block = new char[1 << 20];
            block[0] = 1;
            blocks[i % 64] = block;
        }
    }
    __builtin_trap();
}

}  // namespace

int main() {
    // The page's own form runs in an instance of its own, which runs no program: its calls are
    // those of form_page.cpp.
    if (config("form") == "1") return 0;
    telvo::web::WebConfig settings;
    settings.virtual_clock = config("test") == "1";
    if (settings.virtual_clock) {
        settings.script = telvo::web::parse_key_script(config("keys"));
        if (!settings.script.error.empty()) {
            js_refuse(("The test script was refused: " + settings.script.error.substr(0, 200)).c_str());
            return 2;
        }
        const std::string captures = config("captures");
        if (!captures.empty() && !telvo::web::parse_capture_times(captures, settings.captures_us)) {
            js_refuse(("The capture times were refused (at most " + std::to_string(telvo::web::max_captures) +
                       ", each 0 to " + std::to_string(telvo::web::max_script_ms) + " ms)")
                          .c_str());
            return 2;
        }
    }
    settings.fail_create = config("fail") == "create";
    static telvo::web::WebHost host(std::move(settings));
    web_host = &host;
    telvo::console_init(host);
    telvo::set_still_screens(config("still") == "1");
    const std::string fault_kind = config("fault");
    if (!fault_kind.empty()) fault(fault_kind);
    // The test driver's way to see the values the program reads for the keys the page is given.
    if (config("readKeys") == "1")
        for (;;) js_key_read(telvo::read_key());
    telvo::main_routine();
    // main_routine returns only when the application file could not be written.
    telvo::end_process(1);
}
