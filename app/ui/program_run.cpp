/*
 * Turns an exception from reading the command line, preparing the texts or the run itself into an
 * exit code. The result output and the package reader are set up before the try, so they are in
 * place whichever of these steps fails.
 */
#include "app/ui/program_run.h"

#include "app/generation/package_state.h"
#include "app/main/failure_text.h"
#include "app/main/last_resort_exit.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/main_window.h"

namespace zel::app {

int run_program(const std::function<CmdLineArgs()>& read_command_line, const std::function<int()>& run) noexcept {
    bool command_line_read = false;
    reset_result_output();
    set_last_resort_package_reader(&package_for_last_resort);
    try {
        *CmdLineArgs::instance() = read_command_line();
        // Set only after the assignment, so a throw while reading reaches the handler as false.
        command_line_read = true;
        // In the run's language; a run with its window shows its result there.
        prepare_last_resort_texts({ui_text(text_id::not_created), ui_text(text_id::created),
                                   ui_text(text_id::uploaded), ui_text(text_id::upload_failed)},
                                  CmdLineArgs::instance()->silent);
        return run();
    } catch (...) {
        return end_run_after_failure(current_failure_text(), command_line_read);
    }
}

} // namespace zel::app
