// canceled_exception.h: zel::tasklib::canceled_exception, how a cancelled wait leaves its task.
//
// Thrown by the cancellable sleeps and waits of the current task when the task (or the thread
// it runs on) is cancelled. It carries no data and is not a std::exception, so handlers that
// log std::exception failures let it pass; the task library records it silently.
//
//   try { zel::tasklib::this_task::sleep_for(zel::tasklib::duration::from_seconds(5)); }
//   catch (const zel::tasklib::canceled_exception&) { return; }
#pragma once
#include "framework/core/exceptions/special_handling_exception.h"

namespace zel::tasklib {

class canceled_exception : public exceptions::special_handlig_exception_base {};

} // namespace zel::tasklib
