// process_start_probe.cpp: a recording, stalling process creation for tests (see process_start_probe.h).
#include "framework/core/tests/process_start_probe.h"

#include <atomic>

namespace zel::test_support {

namespace {

// A stalled creation goes on by itself after the hang bound of this, so a failing test cannot hang.
constexpr DWORD longest_stall_ms = 60000;

// The creation function has no context parameter, so the static create() finds its probe through
// this pointer. It holds one probe at a time.
std::atomic<process_start_probe*> active{nullptr};

} // namespace

DWORD probed_process::exit_code() const {
    DWORD code = 0;
    return GetExitCodeProcess(process.get(), &code) ? code : 0xFFFFFFFF;
}

process_start_probe::process_start_probe(bool stalls) : stalls_(stalls) {
    // Set before the replacement, because create() uses the pointer without a null check.
    active.store(this);
    replaced_ = sys::replace_process_creator(&process_start_probe::create);
}

process_start_probe::~process_start_probe() {
    // Restored first, so that later starts bypass the probe while the stalled one is let go.
    sys::replace_process_creator(replaced_);
    release();
    // If no creation began, returned_ would not be set and the wait would last its full bound.
    if (entered_.is_set()) {
        returned_.wait(longest_stall_ms);
    }
    active.store(nullptr);
}

std::vector<probed_process> process_start_probe::created() const {
    const std::lock_guard guard(lock_);
    return created_;
}

BOOL WINAPI process_start_probe::create(LPCWSTR application, LPWSTR command_line,
                                        LPSECURITY_ATTRIBUTES process_attributes,
                                        LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit, DWORD flags,
                                        LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                        LPPROCESS_INFORMATION created) {
    process_start_probe* probe = active.load();
    probe->entered_.set();
    if (probe->stalls_) {
        probe->released_.wait(longest_stall_ms);
    }
    const BOOL ok = CreateProcessW(application, command_line, process_attributes, thread_attributes, inherit, flags,
                                   environment, folder, startup, created);
    // Kept because recording and signalling call other functions that may change the last error,
    // which the caller reads as CreateProcessW's own.
    const DWORD error = GetLastError();
    if (ok) {
        // Recorded before returned_ is set, so a test that saw the return finds the process in
        // created().
        probe->record(*created);
    }
    probe->returned_.set();
    SetLastError(error);
    return ok;
}

void process_start_probe::record(const PROCESS_INFORMATION& created) {
    HANDLE own = nullptr;
    // The caller owns the original handle and may close it; the probe's own, non-inheritable
    // duplicate keeps the exit code readable after that.
    DuplicateHandle(GetCurrentProcess(), created.hProcess, GetCurrentProcess(), &own, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    const std::lock_guard guard(lock_);
    created_.push_back({created.dwProcessId, win::shared_handle(win::unique_handle(own))});
}

} // namespace zel::test_support
