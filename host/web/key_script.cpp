#include "host/web/key_script.hpp"

#include <algorithm>
#include <charconv>

#include "host/web/key_map.hpp"

namespace telvo::web {

namespace {

bool parse_number(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// A time in ms within the script's bound.
bool parse_time(std::string_view text, std::uint64_t& ms) { return parse_number(text, ms) && ms <= max_script_ms; }

template <typename Each>
void split(std::string_view text, char separator, Each each) {
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        each(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

KeyScript parse_key_script(std::string_view text) {
    KeyScript script;
    std::uint64_t next_us = 0;
    auto add = [&](std::uint8_t value) {
        next_us = std::max(next_us, script.keys.empty() ? 0 : script.keys.back().at_us);
        script.keys.push_back(ScriptedKey{next_us, value});
    };
    split(text, ',', [&](std::string_view item) {
        if (!script.error.empty() || item.empty()) return;
        std::uint64_t number = 0;
        if (item[0] == '@' || item[0] == '+') {
            if (!parse_time(item.substr(1), number)) {
                script.error = "bad time (0 to " + std::to_string(max_script_ms) + " ms): " + std::string(item);
                return;
            }
            const std::uint64_t end_us = script.keys.empty() ? 0 : script.keys.back().at_us;
            next_us = item[0] == '@' ? std::max(number * 1000, end_us) : end_us + number * 1000;
            if (next_us > max_script_ms * 1000) script.error = "the script's times pass a day: " + std::string(item);
            return;
        }
        std::uint64_t repeat = 1;
        const std::size_t star = item.rfind('*');
        if (star != std::string_view::npos && star > 0 && star + 1 < item.size()) {
            if (!parse_number(item.substr(star + 1), repeat)) {
                script.error = "bad repeat: " + std::string(item);
                return;
            }
            item = item.substr(0, star);
        }
        // One press's keys: a typed text's characters, or a named key's one or two values.
        std::string_view typed;
        MappedKey mapped{};
        if (item[0] == '=') {
            typed = item.substr(1);
        } else {
            KeyModifiers modifiers;
            std::string_view name = item;
            for (;;) {
                if (name.size() > 5 && name.substr(0, 5) == "Ctrl-") {
                    modifiers.ctrl = true;
                    name.remove_prefix(5);
                } else if (name.size() > 4 && name.substr(0, 4) == "Alt-") {
                    modifiers.alt = true;
                    name.remove_prefix(4);
                } else if (name.size() > 6 && name.substr(0, 6) == "Shift-") {
                    modifiers.shift = true;
                    name.remove_prefix(6);
                } else {
                    break;
                }
            }
            mapped = map_browser_key(name, {}, modifiers);
            if (mapped.count == 0) {
                script.error = "not a key of the program: " + std::string(item);
                return;
            }
        }
        // The bound is judged before any key is stored, so a huge repeat costs nothing.
        const std::uint64_t per_press = item[0] == '=' ? typed.size() : mapped.count;
        if (repeat > max_script_keys || per_press * repeat > max_script_keys - script.keys.size()) {
            script.error = "the script has more than " + std::to_string(max_script_keys) +
                           " keys: " + std::string(item.substr(0, 40));
            return;
        }
        for (std::uint64_t i = 0; i < repeat; ++i) {
            for (const char c : typed) add(static_cast<std::uint8_t>(c));
            for (std::uint8_t k = 0; k < mapped.count; ++k) add(mapped.values[k]);
        }
    });
    return script;
}

bool parse_capture_times(std::string_view text, std::vector<std::uint64_t>& times_us) {
    bool ok = true;
    split(text, ',', [&](std::string_view item) {
        std::uint64_t ms = 0;
        if (!ok || !parse_time(item, ms) || times_us.size() >= max_captures) {
            ok = false;
            return;
        }
        times_us.push_back(ms * 1000);
    });
    std::sort(times_us.begin(), times_us.end());
    return ok;
}

}  // namespace telvo::web
