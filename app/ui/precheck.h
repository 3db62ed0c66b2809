// precheck.h: the first page's checks on a thread of their own.
//
// START runs the process's pre-check (precheck/precheck_runner.h) on a new thread; its
// changes reach the page through the view, and its end is posted to the window as
// precheck_done_message: the window's own thread then enables Next and stops the page's timer
// (a window's timers belong to its thread).
//
//   zel::app::start_precheck(view);
#pragma once
#include "app/ui/precheck/precheck_view.h"

#include <memory>
#include <windows.h>

namespace zel::app {

inline constexpr UINT precheck_done_message = WM_USER + 3;

// The thread holds the view until the checks are over.
void start_precheck(std::shared_ptr<precheck_view> view);

} // namespace zel::app
