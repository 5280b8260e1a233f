#include "support/run_program.hpp"

#include "console/console.hpp"
#include "driver/driver.hpp"
#include "driver/roles.hpp"
#include "effects/effects.hpp"
#include "forms/forms.hpp"

namespace telvo::testing {

void reset_program_state() {
    current_role = exit_role;
    current_role_assets = RoleAssets{};
    marquee_position = 32;
    file_prefix[0] = file_prefix[1] = file_prefix[2] = '\0';
    key_flag.store(0);
    tick_counter = 0;
    palette_snapshot = PaletteSnapshot{};
}

RunResult run_program(HeadlessHost& host) {
    reset_program_state();
    console_init(host);
    RunResult result;
    try {
        main_routine();
        result.returned = true;
        end_process(1);
    } catch (const ProcessEnded& ended) {
        result.ended = true;
        result.status = ended.status;
    } catch (const ScriptEnded&) {
        result.script_ended = true;
    }
    result.end_us = host.now_us();
    return result;
}

}  // namespace telvo::testing
