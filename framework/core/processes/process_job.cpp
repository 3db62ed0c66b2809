// process_job.cpp: a process tree ended together (see process_job.h).
#include "framework/core/processes/process_job.h"

namespace zel::sys {

namespace {

// Ties a child to a job object that ends its processes on close, and falls back to the child's own
// handle when there is no job. adopt and end may come in either order from different threads: both
// hold the lock, and whichever comes second does the ending, through ended_ and exit_code_.
win::unique_handle create_kill_on_close_job() {
    win::unique_handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        job.reset();
    }
    return job;
}

} // namespace

process_job::process_job() : job_(create_kill_on_close_job()) {}

void process_job::adopt(HANDLE process) {
    const std::lock_guard guard(lock_);
    // A duplicate of our own, so terminate still has a valid handle after the caller closes the
    // one passed in.
    HANDLE own = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        process_ = win::unique_handle(own);
    }
    if (job_ && !AssignProcessToJobObject(job_.get(), process)) {
        // The child runs outside any job of ours: ending it is all that is left.
        job_.reset();
    }
    if (ended_) {
        terminate();
    }
}

void process_job::end(UINT exit_code) noexcept {
    const std::lock_guard guard(lock_);
    // The first exit code wins: end(5) followed by end(7) terminates with 5 both times.
    if (!ended_) {
        ended_ = true;
        exit_code_ = exit_code;
    }
    terminate();
}

bool process_job::ended() const noexcept {
    const std::lock_guard guard(lock_);
    return ended_;
}

// Both callers hold lock_, which is not recursive, so this must not lock it again.
void process_job::terminate() noexcept {
    if (job_) {
        TerminateJobObject(job_.get(), exit_code_);
    } else if (process_) {
        TerminateProcess(process_.get(), exit_code_);
    }
}

} // namespace zel::sys
