// The main routine: start-up presentation, then the role carousel. Each pass of the carousel
// handles at most one key and ends with one ticker step.
#include "driver/driver.hpp"

#include "assets/images.hpp"
#include "assets/layout.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "driver/carousel.hpp"
#include "effects/effects.hpp"
#include "forms/forms.hpp"

namespace telvo {

const char marquee_text[] =
    "Telvo Application Generator v1.0   Programed by Sir Quimby  Layout by Lumo  Special thanks to The help "
    "of Glimwick, Pyxel, and Ombrine.  ";
static_assert(sizeof marquee_text == marquee_length + 1);

namespace {

void marquee_write(int position) { write_char(static_cast<std::uint8_t>(marquee_text[position])); }

void change_role(bool to_right) {
    if (to_right) {
        carousel.role = static_cast<RoleIndex>(carousel.role == exit_role ? 0 : carousel.role + 1);
    } else {
        carousel.role = static_cast<RoleIndex>(carousel.role == 0 ? exit_role : carousel.role - 1);
    }
    select_role_assets(carousel.role);
    show_caption(role_table[carousel.role].name, "Application");
    // The band slides off sideways one column at a time; each move repeats the edge column it
    // leaves, which is blank, so after 80 moves the band is empty.
    for (int move = 0; move < 80; ++move) {
        if (to_right) {
            move_cells(1, 1, 79, 12, 2, 1);
        } else {
            move_cells(2, 1, 80, 12, 1, 1);
        }
        motion_delay_ms(title_slide_pause_ms);
    }
    const TitleRect rect = title_rect(carousel.role);
    put_cells(rect.left, rect.top, rect.right, rect.bottom, carousel.assets.title_image->cells);
}

// Slides the form in, runs it, saves it when asked; false when the file could not be written.
bool open_role() {
    if (carousel.role == exit_role) show_exit_screen();
    const Cell* form = carousel.assets.form_image->cells;
    for (int r = 14; r <= 24; ++r) {
        move_cells(1, 14, 80, 24, 1, 15);
        put_cells(1, 14, 80, r, form);
        motion_delay_ms(20);
    }
    if (run_form(carousel.assets.field_list) != field_escape && !write_application_file(carousel.role)) return false;
    for (int r = 24; r >= 14; --r) {
        put_cells(1, r, 80, 25, main_frame.cells);
        motion_delay_ms(20);
    }
    set_text_colour(15);
    marquee_head();
    show_caption(role_table[carousel.role].name, "Application");
    return true;
}

void start_up() {
    set_cursor_shape(cursor_none);
    save_and_black_palette();
    show_full_screen(splash_image);
    fade_in_palette(40);
    delay_ms(3000);
    wait_key_pulsing();
    restore_palette();
    clear_screen();
    delay_ms(2000);
    play_intro();
    set_text_colour(15);
    marquee_head();
    show_caption("Use", "Left and Right Keys to Move");
    select_role_assets(exit_role);
    delay_ms(2000);
    show_caption("Exit", "Application");
    delay_ms(1000);
    while (key_waiting()) read_key();
    carousel.role = exit_role;
}

}  // namespace

void marquee_head() {
    using namespace layout;
    set_cursor_pos(ticker_first_column, ticker_row);
    for (int i = 0; i < ticker_head_length; ++i) marquee_write(i);
    carousel.marquee_position = ticker_head_length;
}

void marquee_step() {
    using namespace layout;
    ++carousel.marquee_position;
    if (marquee_text[carousel.marquee_position] == '\0') carousel.marquee_position = 0;
    move_cells(ticker_first_column + 1, ticker_row, ticker_last_column, ticker_row, ticker_first_column, ticker_row);
    set_cursor_pos(ticker_last_column, ticker_row);
    marquee_write(carousel.marquee_position);
    delay_ms(75);
}

void reset_program_state() {
    carousel = CarouselState{};
    reset_form_state();
    reset_effects_state();
}

void main_routine() {
    start_up();
    for (;;) {
        // With still screens the ticker stands, and the carousel simply waits for its key.
        if (still_screens() || key_waiting()) {
            const std::uint8_t k = read_key();
            if (k == keys::enter || k == keys::line_feed) {
                if (!open_role()) return;
            } else if (k == 0) {
                const std::uint8_t scan = read_key();
                if (scan == keys::scan_left || scan == keys::scan_right) change_role(scan == keys::scan_right);
            }
        }
        if (!still_screens()) marquee_step();
    }
}

void restore_console() {
    clear_screen();
    set_cursor_shape(cursor_normal);
}

void show_exit_screen() {
    clear_screen();
    set_cursor_shape(cursor_none);
    put_cells(1, 1, 80, 12, exit_top.cells);
    // The panel comes down from under the picture: step i shows its last i rows on rows 13 on.
    for (int i = 1; i <= 12; ++i) {
        put_cells(1, 13, 80, 12 + i, exit_bottom.row(12 - i));
        motion_delay_ms(20);
    }
    read_key();
    restore_console();
    set_text_colour(9);
    write_text("Programmed by Sir Quimby \xFE TeLVO 3e3\r\n");
    end_process(0);
}

}  // namespace telvo
