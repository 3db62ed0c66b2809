#include "app/ui/session_end.h"

#include "app/generation/collection_run.h"
#include "app/generation/package_settling.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"

#include "support/collection/log/support_log.h"

#include "framework/tasks/threads/abandonable_step.h"

#include <atomic>
#include <chrono>

namespace zel::app {

namespace {

// The system ends the process soon after the handler returns, and waits for the handler itself
// only about 5 s: the package thread's own end first, then the settling without it (removing
// what an unfinished package left; a whole one's record is never cut short).
constexpr std::chrono::milliseconds thread_end_budget{2500};
constexpr std::chrono::milliseconds settling_budget{1500};

bool blocked = false;  // the window thread's alone

BOOL system_block_reason(HWND window, const wchar_t* reason) {
    return reason != nullptr ? ShutdownBlockReasonCreate(window, reason) : ShutdownBlockReasonDestroy(window);
}

block_reason_call& reason_call() {
    static block_reason_call call = &system_block_reason;
    return call;
}

LRESULT answer_query(LPARAM flags) {
    if (!blocked || (flags & ENDSESSION_CRITICAL) != 0) {
        return TRUE;
    }
    support_log("The session asks to end while a package is made or sent: it is asked to wait");
    return FALSE;
}

// The package's end is this handler's: whatever the thread does meanwhile, it neither keeps nor
// deletes the package any more.
void settle_without_waiting_further(bool keep_whole) {
    const auto settle = [keep_whole](const std::atomic<bool>&) { settle_package_at_session_end(keep_whole); };
    try {
        if (!tasklib::run_step_within(settle, settling_budget)) {
            support_log("The package is still being settled as the session's end goes on");
        }
    } catch (const std::exception& failure) {
        // No thread to bound it with: settled here, as the session's end cannot wait for better.
        support_log("The package is settled without a bound: %s", failure.what());
        settle_package_at_session_end(keep_whole);
    }
}

void on_session_end(App& state) {
    unblock_session_end(state);
    if (state.worker == nullptr) {
        return;
    }
    // A package the user has cancelled stays cancelled: nothing of it is kept.
    const bool keep_whole = !package_cancelled();
    if (!claim_package_settling()) {
        return;  // its thread has kept or deleted it already
    }
    support_log("The session ends while a package is made or sent: the package is stopped");
    cancel_package();
    if (!state.worker->join(tasklib::duration::from_milliseconds(thread_end_budget.count()))) {
        support_log("The package thread has not ended within %lld ms: its package is settled without it",
                    static_cast<long long>(thread_end_budget.count()));
    }
    if (keep_whole && package_state().made.load()) {
        // Its record is what the next start offers the user, and the system may end the process
        // as soon as the handler returns: it is written here, however slow the machine; its only
        // wait is the settings file's own bounded turn.
        settle_package_at_session_end(true);
        return;
    }
    settle_without_waiting_further(keep_whole);
}

} // namespace

void block_session_end(const App& state) {
    if (blocked) {
        return;
    }
    blocked = true;
    static bool refusal_logged = false;
    if (!reason_call()(state.window, ui_text(text_id::session_wait_reason).c_str()) && !refusal_logged) {
        refusal_logged = true;
        support_log("The session could not be given a reason to wait (code %lu)", GetLastError());
    }
}

void unblock_session_end(const App& state) {
    if (blocked) {
        blocked = false;
        reason_call()(state.window, nullptr);
    }
}

std::optional<LRESULT> session_end_message(App& state, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_QUERYENDSESSION) {
        return answer_query(lparam);
    }
    if (message == WM_ENDSESSION) {
        if (wparam != FALSE) {
            on_session_end(state);
        }
        return 0;
    }
    return std::nullopt;
}

void set_block_reason_call(block_reason_call call) {
    reason_call() = call ? std::move(call) : block_reason_call(&system_block_reason);
}

} // namespace zel::app
