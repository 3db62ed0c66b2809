// io_deadline.h: a deadline for the calling thread's blocking I/O.
//
// While armed, a watcher waits for the deadline; when it passes, the watcher marks the deadline
// expired and cancels the thread's synchronous I/O (CancelSynchronousIo), again and again until
// disarmed, so that a read that starts just after the first cancellation is cut short too. The
// cut call fails with ERROR_OPERATION_ABORTED (995). Keep the object's scope tight around the
// I/O it bounds: any synchronous I/O of the thread inside that scope can be cancelled.
//
//   const zel::sys::io_deadline deadline(200);
//   while (!deadline.expired() && ReadFile(pipe, ...)) { ... }   // a cut read fails with 995
#pragma once
#include "framework/core/handles/handle.h"

#include <atomic>
#include <thread>

#include <windows.h>

namespace zel::sys {

class io_deadline {
public:
    // Arms the deadline for the calling thread, timeout_ms from now. Throws
    // zel::exceptions::error when the watch cannot be set up.
    explicit io_deadline(DWORD timeout_ms);
    // Disarms and waits for the watcher.
    ~io_deadline();
    io_deadline(const io_deadline&) = delete;
    io_deadline& operator=(const io_deadline&) = delete;

    bool expired() const noexcept { return expired_.load(); }

private:
    void watch(DWORD timeout_ms) noexcept;

    win::unique_handle thread_;
    win::unique_handle disarmed_;
    std::atomic<bool> expired_{false};
    std::thread watcher_;
};

} // namespace zel::sys
