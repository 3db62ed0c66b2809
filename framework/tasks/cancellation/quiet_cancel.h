// quiet_cancel.h: cancelling where nothing may be thrown (closes, destructors, exit).
//
// A cancellation callback that throws is logged (tag "tasks", level error) and the caller goes
// on. Works for anything with a cancel(): tasks, framework threads, pool workers.
//
//   for (const auto& task : listed) zel::tasklib::detail::cancel_quietly(*task);
#pragma once

namespace zel::tasklib::detail {

// Logs the exception in flight as a failed cancellation callback.
void log_failed_cancel() noexcept;

template <class Cancellable>
void cancel_quietly(Cancellable& object) noexcept {
    try {
        object.cancel();
    } catch (...) {
        log_failed_cancel();
    }
}

} // namespace zel::tasklib::detail
