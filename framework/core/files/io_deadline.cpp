// io_deadline.cpp: a deadline for the calling thread's blocking I/O (see io_deadline.h).
#include "framework/core/files/io_deadline.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::sys {

namespace {

// How often the cancellation is repeated once the deadline has passed.
constexpr DWORD cancel_repeat_ms = 10;

// GetCurrentThread returns a pseudo-handle that means whichever thread uses it, so the watcher
// would cancel its own I/O; duplicating it gives a real handle to the caller. THREAD_TERMINATE is
// the access right CancelSynchronousIo demands.
win::unique_handle current_thread_for_cancel() {
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, THREAD_TERMINATE,
                         FALSE, 0)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to watch the reading thread!");
    }
    return win::unique_handle(thread);
}

win::unique_handle new_event() {
    // Manual reset: once set it stays signalled, whichever of the watcher's two waits comes next.
    win::unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to create an event!");
    }
    return event;
}

} // namespace

io_deadline::io_deadline(DWORD timeout_ms)
    : thread_(current_thread_for_cancel()),
      disarmed_(new_event()),
      watcher_([this, timeout_ms] { watch(timeout_ms); }) {}

io_deadline::~io_deadline() {
    SetEvent(disarmed_.get());
    watcher_.join();
}

void io_deadline::watch(DWORD timeout_ms) noexcept {
    if (WaitForSingleObject(disarmed_.get(), timeout_ms) != WAIT_TIMEOUT) {
        return;
    }
    // Set before the first cancellation, so a caller whose read was cut already finds expired()
    // true.
    expired_.store(true);
    do {
        // The result is ignored: the call fails when no I/O is pending, and the next round tries
        // again.
        CancelSynchronousIo(thread_.get());
    } while (WaitForSingleObject(disarmed_.get(), cancel_repeat_ms) == WAIT_TIMEOUT);
}

} // namespace zel::sys
