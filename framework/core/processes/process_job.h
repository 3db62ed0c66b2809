// process_job.h: a child process and every process it starts, ended together.
//
// The child goes into a job object that ends its processes when the last handle to it closes,
// so a program started through "cmd /c", or a tool that starts helpers, never outlives the run
// that started it nor keeps its files locked. end may be called from any thread, also before
// the child exists: a child adopted afterwards is ended at once. Where the system refuses the
// job (a caller that already runs in a job which forbids nesting, as before Windows 8), only
// the child itself is ended.
//
//   zel::sys::process_job job;
//   runner.set_job(job);          // the runner creates the child suspended and adopts it
//   job.end(ERROR_CANCELLED);     // from another thread: the whole tree goes
#pragma once
#include "framework/core/handles/handle.h"

#include <mutex>

#include <windows.h>

namespace zel::sys {

class process_job {
public:
    process_job();
    // Closing the job ends whatever still runs in it.
    ~process_job() = default;
    process_job(const process_job&) = delete;
    process_job& operator=(const process_job&) = delete;

    // Takes a child that has not run yet (created suspended) into the job.
    void adopt(HANDLE process);
    // Ends every process of the job with the exit code; later adoptions are ended as well.
    void end(UINT exit_code) noexcept;
    bool ended() const noexcept;

private:
    void terminate() noexcept;

    mutable std::mutex lock_;
    win::unique_handle job_;
    win::unique_handle process_;  // the adopted child, for a system without the job
    bool ended_ = false;
    UINT exit_code_ = 0;
};

} // namespace zel::sys
