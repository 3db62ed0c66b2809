// quiet_cancel.h: cancelling a task where nothing may be thrown (closes, destructors, exit).
//
// A cancellation callback that throws is logged (tag "tasks", level error) and the caller goes on.
//
//   for (const auto& task : listed) zel::tasklib::detail::cancel_quietly(*task);
#pragma once
#include "framework/tasks/task_ifc.h"

namespace zel::tasklib::detail {

void cancel_quietly(task_ifc& task) noexcept;

} // namespace zel::tasklib::detail
