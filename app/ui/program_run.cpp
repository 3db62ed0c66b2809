#include "app/ui/program_run.h"

#include "app/ui/failure_text.h"
#include "app/ui/main_window.h"

namespace zel::app {

int run_program(const std::function<CmdLineArgs()>& read_command_line, const std::function<int()>& run) noexcept {
    bool command_line_read = false;
    try {
        *CmdLineArgs::instance() = read_command_line();
        command_line_read = true;
        return run();
    } catch (...) {
        return end_run_after_failure(current_failure_text(), command_line_read);
    }
}

} // namespace zel::app
