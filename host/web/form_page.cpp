// The page's own form (page.js): the questions of each role from the forms' own tables, each
// answer checked by the plain front end's check, and the application file made from the answers
// by the typed page, the same core code the screen program saves with. It runs in a module
// instance of its own, never in the one that runs the program on the canvas. Plain calls.
#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "assets/forms.hpp"
#include "assets/roles.hpp"
#include "console/host_side.hpp"
#include "forms/forms.hpp"
#include "plain/plain.hpp"
#include "plain/typed_page.hpp"

namespace {

using telvo::plain::Answer;

// The files of the form's host: the one file the form walk writes, kept until the page takes it.
class FormHost final : public telvo::plain::TypedPageHost {
public:
    int file_create_temporary(const char* target, char* name_out, std::size_t capacity) override {
        if (open_ || std::strchr(target, '/') != nullptr ||
            std::snprintf(name_out, capacity, ".%s.tmp", target) >= static_cast<int>(capacity)) {
            errno = ENOENT;
            return -1;
        }
        open_ = true;
        size = 0;
        name[0] = '\0';
        return 3;
    }
    bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) override {
        if (handle != 3 || !open_ || count > sizeof file - size) return false;
        std::memcpy(file + size, bytes, count);
        size += count;
        return true;
    }
    bool file_close(int handle) override {
        const bool was = handle == 3 && open_;
        open_ = false;
        return was;
    }
    bool file_rename(const char*, const char* to) override {
        if (std::strlen(to) >= sizeof name || std::strchr(to, '/') != nullptr) return false;
        std::strcpy(name, to);
        return true;
    }
    void file_remove(const char*) override { size = 0; }
    [[noreturn]] void end_process(int, const telvo::Frame&) override { __builtin_trap(); }

    std::uint8_t file[4096] = {};
    std::size_t size = 0;
    char name[64] = {};

private:
    bool open_ = false;
};

FormHost host;
Answer answers[telvo::plain::most_fields];
// An answer as the page gives it, UTF-8; its check's outcome.
std::uint8_t answer_text[1024];
int checked[4];

bool field_exists(int role, int index) {
    return role >= 0 && role < telvo::plain::form_roles && index >= 0 && index < telvo::field_count(role);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int telvo_form_roles() { return telvo::plain::form_roles; }
EMSCRIPTEN_KEEPALIVE const char* telvo_form_role_name(int role) {
    return role >= 0 && role < telvo::plain::form_roles ? telvo::role_table[role].name : nullptr;
}
EMSCRIPTEN_KEEPALIVE const char* telvo_form_caption_second() { return telvo::plain::role_caption_second; }
EMSCRIPTEN_KEEPALIVE int telvo_form_field_count(int role) {
    return role >= 0 && role < telvo::plain::form_roles ? telvo::field_count(role) : 0;
}
EMSCRIPTEN_KEEPALIVE const char* telvo_form_label(int role, int index) {
    return field_exists(role, index) ? telvo::field_labels[role][index] : nullptr;
}
EMSCRIPTEN_KEEPALIVE int telvo_form_room(int role, int index) {
    return field_exists(role, index) ? telvo::field_length(role, index) : 0;
}
EMSCRIPTEN_KEEPALIVE std::uint8_t* telvo_form_answer_buffer() { return answer_text; }
EMSCRIPTEN_KEEPALIVE int telvo_form_answer_capacity() { return static_cast<int>(sizeof answer_text); }

// Checks the `size` bytes in the answer buffer as field `index` of `role` and keeps the answer
// when it fits: 0 fits, 1 too long, 2 a character code page 437 cannot hold, -1 no such field.
// telvo_form_checked gives the check's characters in all (0), and the first character that
// cannot be held as its byte offset (1) and its bytes (2).
EMSCRIPTEN_KEEPALIVE int telvo_form_answer(int role, int index, int size) {
    if (!field_exists(role, index) || size < 0 || size > static_cast<int>(sizeof answer_text)) return -1;
    const Answer answer = telvo::plain::check_answer(answer_text, static_cast<std::size_t>(size),
                                                     telvo::plain::Charset::utf8, telvo::field_length(role, index));
    checked[0] = answer.length;
    checked[1] = static_cast<int>(answer.bad_at);
    checked[2] = static_cast<int>(answer.bad_length);
    if (answer.verdict == Answer::Verdict::fits) answers[index] = answer;
    return answer.verdict == Answer::Verdict::fits ? 0 : answer.verdict == Answer::Verdict::too_long ? 1 : 2;
}
EMSCRIPTEN_KEEPALIVE int telvo_form_checked(int which) { return which >= 0 && which < 3 ? checked[which] : 0; }

// Makes the application of `role` from the answers kept for each of its fields: the file's size,
// or -1 when it could not be made. The file and its name are then telvo_form_file and
// telvo_form_file_name.
EMSCRIPTEN_KEEPALIVE int telvo_form_make(int role) {
    if (role < 0 || role >= telvo::plain::form_roles) return -1;
    telvo::console_init(host);
    telvo::reset_form_state();
    if (!telvo::plain::type_application(host, static_cast<telvo::RoleIndex>(role), answers, telvo::field_count(role)))
        return -1;
    return static_cast<int>(host.size);
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* telvo_form_file() { return host.file; }
EMSCRIPTEN_KEEPALIVE const char* telvo_form_file_name() { return host.name; }

}  // extern "C"
