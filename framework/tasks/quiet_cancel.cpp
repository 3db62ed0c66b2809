// quiet_cancel.cpp: cancelling without throwing (see quiet_cancel.h).
#include "framework/tasks/quiet_cancel.h"

#include "framework/tasks/failure_log.h"

namespace zel::tasklib::detail {

void cancel_quietly(task_ifc& task) noexcept {
    try {
        task.cancel();
    } catch (...) {
        log_failure(std::current_exception(), log::level::error, "A cancellation callback failed.");
    }
}

} // namespace zel::tasklib::detail
