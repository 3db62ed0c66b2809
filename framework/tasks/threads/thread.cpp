// thread.cpp: the framework thread (see thread.h).
#include "framework/tasks/threads/thread.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/lifetime/at_exit.h"
#include "framework/core/modules/module_address.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/sync/create_event.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"
#include "framework/tasks/threads/thread_description.h"
#include "framework/tasks/threads/thread_errors.h"
#include "framework/tasks/threads/thread_registry.h"

#include <algorithm>
#include <cerrno>
#include <process.h>

namespace zel::tasklib {

namespace {

// The image that holds the framework: the executable, or a library that links it.
HMODULE framework_image() noexcept {
    return win32::module_of_address(reinterpret_cast<const void*>(&framework_image));
}

} // namespace

thread::thread(std::string name) : thread(std::move(name), std::make_shared<impl::thread_ended_state>()) {}

// Bases are initialised before members, so ended is copied into runnable first and moved into
// ended_ afterwards. Both then share one state, which can outlive the thread object.
thread::thread(std::string name, std::shared_ptr<impl::thread_ended_state> ended)
    : runnable(runnable_kind::thread, ended, std::move(name)), ended_(std::move(ended)),
      wake_event_(detail::create_event(true, false)) {}

thread::~thread() = default;

versioned_ifc* thread::query(const GUID& asked) noexcept {
    // Both ids get the same sleep_ifc_2 pointer. The cast matters because thread has two bases,
    // and the caller receives only a versioned_ifc pointer.
    if (same_id(asked, sleep_ifc_2::id) || same_id(asked, sleep_ifc::id)) {
        return static_cast<sleep_ifc_2*>(this);
    }
    return runnable::query(asked);
}

// The cancellation is recorded before the wake. A sleeper woken first would find nothing cancelled
// in wake_check, reset the event and miss its early end. A callback's failure is held back until
// the thread is woken and its state settled, then rethrown.
bool thread::cancel() {
    std::exception_ptr callback_failure;
    const bool was_cancelled = cancel_record(callback_failure);
    wake();
    // This changes nothing once the procedure has begun. Then the body has to notice the
    // cancellation itself, at its next sleep or check.
    ended_->try_cancel_before_start();
    if (callback_failure) {
        std::rethrow_exception(callback_failure);
    }
    return was_cancelled;
}

win::shared_handle thread::handle() const {
    const sync::critical_section_lock guard(handle_lock_);
    return handle_;
}

void thread::start(int priority) {
    if (handle()) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "Thread already started.");
    }
    start_priority_ = priority;
    // Only a framework living in a library is refused here. When it is part of the executable,
    // both handles are equal and the start goes on.
    if (lifetime::is_unloading() && GetModuleHandleW(nullptr) != framework_image()) {
        throw thread_start_failed_dll_unload();
    }
    this_task_cancellation_instance();
    // The procedure receives a bare this, so the object holds a reference to itself from before
    // the thread exists. If creation fails, no procedure will run to let it go, so it is dropped
    // below.
    keep_alive(shared_from_this());
    unsigned id = 0;
    // Suspended, because after_run reads thread_id_ and takes the thread out of the registry. Both
    // must be in place before the procedure can get that far.
    const uintptr_t started = _beginthreadex(nullptr, 0, &procedure, this, CREATE_SUSPENDED, &id);
    if (started == 0) {
        // Read at once, before any other call can overwrite the thread's last error.
        const DWORD code = GetLastError();
        const int errno_value = errno;
        drop_keep_alive();
        throw thread_start_failed(static_cast<int32_t>(code), errno_value);
    }
    const win::shared_handle thread_handle(win::unique_handle(reinterpret_cast<HANDLE>(started)));
    thread_id_.store(id);
    {
        const sync::critical_section_lock guard(handle_lock_);
        handle_ = thread_handle;
    }
    // From here on join can wait. Without a runner handle the ended state throws
    // thread_not_started.
    ended_->set_runner(id, thread_handle);
    try {
        if (the_thread_registry().add(id, std::static_pointer_cast<thread>(shared_from_this()), ended_)) {
            set_started();
        }
    } catch (...) {
        // Unregistered threads must not run: it ends at once, doing nothing.
        ended_->try_cancel_before_start();
        // A thread left suspended would never end, nor let go of the object. Resumed, it finds the
        // cancelled bit: before_run returns early and link_to_thread_sleep throws.
        ResumeThread(thread_handle.get());
        throw;
    }
    ResumeThread(thread_handle.get());
}

unsigned __stdcall thread::procedure(void* self) noexcept {
    try {
        static_cast<thread*>(self)->run(true);
    } catch (...) {
        // Nothing leaves a thread procedure; the failure is recorded already.
    }
    return 0;
}

bool thread::join(duration span) {
    return ended_->wait(span);
}

void thread::before_run() {
    // This step and cancel compete for the same flags, and exactly one wins. Losing means joiners
    // may already have been told that the thread ended, so nothing is pushed on the task stack.
    if (!ended_->try_mark_started()) {
        return;  // cancelled before start: the procedure does nothing
    }
    set_started();
    this_task_cancellation_instance().push(this);
    try {
        detail::name_current_thread(name());
    } catch (...) {
        // A nameless thread still works.
    }
    SetThreadPriority(GetCurrentThread(), start_priority_);
}

// before_run has no result with which to refuse the run. The exception thrown here does so for a
// thread that was cancelled before it began.
registration thread::link_to_thread_sleep() {
    if ((ended_->flags() & impl::thread_ended_state::cancelled_before_start_bit) != 0) {
        throw canceled_exception();
    }
    return {};
}

void thread::after_run(std::shared_ptr<runnable>& self) {
    const std::shared_ptr<impl::thread_ended_state> ended = ended_;
    const DWORD id = thread_id_.load();
    // Mirrors before_run, which pushes the thread only when it was not cancelled first. An
    // unconditional pop would have no matching push.
    const bool begun = (ended->flags() & impl::thread_ended_state::cancelled_before_start_bit) == 0;
    self.reset();  // from here on the object may be gone: only locals are touched
    if (begun) {
        this_task_cancellation_instance().pop();
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    }
    try {
        the_thread_registry().remove_and_mark_ended(id, *ended);
    } catch (...) {
        ended->mark_ended();  // the registry is gone at the very end of the exit
    }
}

// A cancellation is recorded like any other failure, but it is not reported as an anomaly.
void thread::record_failure(const std::exception_ptr& failure) {
    if (!detail::is_canceled(failure)) {
        main::report_anomaly("Unhandled exception in thread");
    }
    set_caller_check_done();
    runnable::record_failure(failure);
}

// The wait's own result is not needed, as wake_check decides. True means cancelled. False means
// that the time ran out or that someone called wake, so the full time need not have passed.
bool thread::sleep(DWORD milliseconds) {
    WaitForSingleObject(wake_event_.get(), milliseconds);
    return wake_check();
}

void thread::wake() noexcept {
    SetEvent(wake_event_.get());
}

int32_t thread::wait_for_objects(const HANDLE* handles, DWORD count, DWORD milliseconds) {
    // One slot of the array is kept for the wake event, so callers may pass at most
    // MAXIMUM_WAIT_OBJECTS - 1 handles.
    if (count >= MAXIMUM_WAIT_OBJECTS) {
        return wait_failed;
    }
    HANDLE all[MAXIMUM_WAIT_OBJECTS];
    std::copy(handles, handles + count, all);
    // Placed last, so the caller's indexes stay unchanged. With 3 handles they are 0 to 2 and the
    // wake event is 3. When several are signalled the lowest index is returned, so a caller's
    // handle goes before a plain wake.
    all[count] = wake_event_.get();
    const DWORD result = WaitForMultipleObjects(count + 1, all, FALSE, milliseconds);
    // Asked before the result is read, so a cancellation outranks a signalled handle. It also
    // resets the event, so a wake that came together with a handle is used up.
    if (wake_check()) {
        return wait_cancelled;
    }
    if (result == WAIT_TIMEOUT) {
        return wait_timed_out;
    }
    if (result == WAIT_OBJECT_0 + count) {
        return wait_woken;
    }
    if (result < WAIT_OBJECT_0 + count) {
        return static_cast<int32_t>(result - WAIT_OBJECT_0);
    }
    // A mutex whose owner ended without releasing it now belongs to this thread, so its index is
    // returned as for a signalled handle.
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
        return static_cast<int32_t>(result - WAIT_ABANDONED_0);
    }
    return wait_failed;
}

bool thread::wake_check() {
    this_task_cancellation_ifc& current = this_task_cancellation_instance();
    if (current.is_cancelled()) {
        return true;
    }
    ResetEvent(wake_event_.get());
    // cancel records first and sets the event second. If both happen between the first look and
    // the reset, the reset wipes the signal, but this look finds the record. Setting the event
    // again lets the next sleep end at once too.
    if (current.is_cancelled()) {
        SetEvent(wake_event_.get());
        return true;
    }
    return false;
}

} // namespace zel::tasklib
