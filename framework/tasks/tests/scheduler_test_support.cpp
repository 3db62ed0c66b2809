// scheduler_test_support.cpp: the inline processor of the scheduler tests.
#include "scheduler_test_support.h"

#include "pool_test_support.h"
#include "task_test_support.h"
#include "framework/tasks/time/unbiased_clock.h"

namespace zel::test_support {

// Submitting records the thread description, the time and the count before it runs the task inside
// the same call, so a task body can already read them.
void inline_processor::submit(const std::shared_ptr<tasklib::task_ifc>& task, bool) {
    {
        const std::lock_guard guard(lock_);
        description_ = read_thread_description();
    }
    last_time_ = tasklib::unbiased_clock::now();
    ++submissions_;
    // shared_from_this throws std::bad_weak_ptr unless a shared_ptr already owns the processor.
    task->set_owner(shared_from_this());
    run_as_worker(task);
}

void inline_processor::run_here(const std::shared_ptr<tasklib::task_ifc>& task, bool) {
    submit(task, false);
}

std::wstring inline_processor::last_thread_description() const {
    const std::lock_guard guard(lock_);
    return description_;
}

} // namespace zel::test_support
