// quiet_cancel.cpp: cancelling without throwing (see quiet_cancel.h).
#include "framework/tasks/cancellation/quiet_cancel.h"

#include "framework/tasks/task/failure_log.h"

#include <exception>

namespace zel::tasklib::detail {

void log_failed_cancel() noexcept {
    log_failure(std::current_exception(), log::level::error, "A cancellation callback failed.");
}

} // namespace zel::tasklib::detail
