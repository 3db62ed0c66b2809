// task_processor_thread.h: a worker of a task processor.
//
// A framework thread named like its processor whose body takes tasks from the processor and
// runs them: the policy's priority before each task (set only when it differs from the
// current one), the task run, the policy's priority after it (set every time), then the task
// let go and only then its ended state marked. Without work it sleeps for the policy's idle
// wait on its wake-up event; a cancelled sleep ends it. When its body ends for any reason it
// leaves its processor's lists. It reaches the processor through a weak reference and ends
// quietly once the processor is gone.
//
//   auto worker = std::make_shared<task_processor::task_processor_thread>(name, weak, processor, policy);
//   worker->start(policy->get_start_priority());
#pragma once
#include "framework/tasks/pools/task_processor.h"
#include "framework/tasks/threads/thread.h"

#include <memory>
#include <string>

#include <windows.h>

namespace zel::tasklib {

class task_processor::task_processor_thread final : public thread {
public:
    task_processor_thread(std::string name, std::weak_ptr<task_processor> processor, const task_processor* identity,
                          std::shared_ptr<task_processor_thread_policy_ifc> policy);

    // Whether this is a worker of that processor (compared by address only).
    bool serves(const task_processor* processor) const noexcept { return identity_ == processor; }

private:
    void body() override;
    void after_run(std::shared_ptr<runnable>& self) override;
    void run_task(std::shared_ptr<task_ifc> task, int32_t& current_priority);

    std::weak_ptr<task_processor> processor_;
    // Never dereferenced: it tells whose worker this is, also while the processor is being destroyed.
    const task_processor* const identity_;
    std::shared_ptr<task_processor_thread_policy_ifc> policy_;
};

namespace detail {

using set_priority_fn = BOOL(WINAPI*)(HANDLE thread, int priority);

// Test seam: what workers set their priorities with (null: SetThreadPriority); returns the
// previous one.
set_priority_fn set_worker_priority_function_for_test(set_priority_fn setter) noexcept;

} // namespace detail

} // namespace zel::tasklib
