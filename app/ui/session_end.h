// session_end.h: the window when the user's session ends (log off, shut down, restart) while a
// package is made or sent.
//
// From Generate until the package's result is shown the window gives the session a reason to
// wait (ShutdownBlockReasonCreate, in the UI language) and asks it to: WM_QUERYENDSESSION is
// answered "wait", unless the session's end is forced (ENDSESSION_CRITICAL); at any other time it
// is answered "go ahead". When the session ends all the same (WM_ENDSESSION with TRUE), the system
// ends the process soon after the handler returns, so the handler leaves nothing half-made, and
// returns within a few seconds: it takes the package's end over from its thread, cancels the run,
// gives the thread a moment to end by itself, then settles the package itself
// (package_settling.h): a whole package is kept and recorded as not sent, unless it was sent or
// the user had cancelled it, before the handler returns however slow the machine is; an
// unfinished zip and the run's staging are removed within the few seconds.
//
//   block_session_end(state);                    // Generate started the package thread
//   unblock_session_end(state);                  // its result is shown, or the window goes
//   if (auto handled = session_end_message(state, message, wparam, lparam)) return *handled;
#pragma once
#include "app/ui/main_window.h"

#include <functional>
#include <optional>
#include <windows.h>

namespace zel::app {

void block_session_end(const App& state);
void unblock_session_end(const App& state);

// WM_QUERYENDSESSION and WM_ENDSESSION; none for the other messages.
std::optional<LRESULT> session_end_message(App& state, UINT message, WPARAM wparam, LPARAM lparam);

// How the reason is given (a text) and withdrawn (null). Wine only pretends to keep a reason, so
// tests watch the calls through this; by default the system's own.
using block_reason_call = std::function<BOOL(HWND window, const wchar_t* reason)>;
void set_block_reason_call(block_reason_call call);

} // namespace zel::app
