// What rules a terminal out before anything is drawn: pure decisions on the environment, so that
// they can be tested by tables.
#pragma once

#include <cstddef>

namespace telvo {

// Why the program cannot run in this terminal, as one line for stderr (without "telvo-appgen: "
// and the line end), or nullptr when it can. `term` is TERM (null when unset); `locale_name` is
// what setlocale(LC_CTYPE, "") gave (null when the locale could not be set, which leaves C), and
// `codeset` the locale's nl_langinfo(CODESET).
//
// TERM=dumb says the terminal cannot address its screen. The glyphs go out as UTF-8, so a locale
// of another character set (ISO-8859-1, say) would show them as garbage and read C1 controls in
// them; the C and POSIX locales are taken as UTF-8 terminals, as most of them are today. An unset
// or unknown TERM is taken as xterm-compatible.
const char* terminal_refusal(const char* term, const char* locale_name, const char* codeset, char* buffer,
                             std::size_t buffer_size);

}  // namespace telvo
