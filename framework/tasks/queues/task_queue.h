// task_queue.h: zel::tasklib::task_queue, the task queue behind task_queue_ifc.
//
// Back-pressure: while more than 1,024 tasks wait, the not-full event is reset and a producer
// waits for it up to 5 s (cancellably, through this_task) before it queues its task anyway; a
// producer is slowed down, never refused. Runners take the oldest task and run it through the
// processor's run_here, which marks the task ended; a failure escaping a run is logged
// ("zel::tasklib::task_queue::run_all_stored_tasks - unexpected exception.", tag "tasks",
// level warning) and the runner goes on with the next task.
//
// The queue has no closed state. Destroying it ends the tasks still queued without running
// them: each is marked started (so no one runs it later), cancelled and marked ended, so that
// every waiter wakes and sees a cancelled task. A queued task that someone else cancels runs at
// once on the cancelling thread (a task cancelled before it starts runs its body there); its
// entry then stays in the queue and is skipped by the runner (the task has already run).
//
//   auto queue = std::make_shared<zel::tasklib::task_queue>(1);
//   queue->add(first);
//   queue->add(second);
//   queue->run_all_stored_tasks(*processor);   // first, then second, on this thread
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/handles/handle.h"
#include "framework/tasks/queues/task_queue_ifc.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <windows.h>

namespace zel::tasklib {

class task_queue final : public task_queue_ifc {
public:
    // Above this many queued tasks producers wait for room.
    static constexpr size_t length_limit = 1024;

    // Throws zel::exceptions::error when the not-full event cannot be made.
    explicit task_queue(uint32_t max_runners);
    ~task_queue() override;

    bool add(const std::shared_ptr<task_ifc>& task) override;
    void run_all_stored_tasks(task_processor_ifc& processor) override;

    size_t queued_count() const;
    // Set while at most length_limit tasks are queued.
    HANDLE not_full_event() const noexcept { return not_full_.get(); }

private:
    // The oldest task, taken out; when none is left, the calling thread stops being a runner
    // in the same locked step, so a task added afterwards finds no runner.
    std::shared_ptr<task_ifc> take_next();

    win::unique_handle not_full_;
    mutable threading::critical_section lock_;
    std::deque<std::shared_ptr<task_ifc>> tasks_;
    std::vector<DWORD> runners_;
    const uint32_t max_runners_;
};

namespace detail {

// Test seam: how long a producer waits for room (5 s); returns the previous value.
duration set_queue_full_wait_for_test(duration wait) noexcept;

} // namespace detail

} // namespace zel::tasklib
