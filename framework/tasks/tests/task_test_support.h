// task_test_support.h: owners, runners and counters for the task-library tests.
//
// test_owner is a minimal task owner (a queue that no worker serves by itself); run_as_worker
// runs a task the way a pool worker does (mark started, name itself the runner, run without
// marking, let go, then mark the end). body_record counts the runs of a body and remembers the
// thread of the last one. count_own_threads counts this process's threads in a toolhelp
// snapshot.
//
//   auto owner = std::make_shared<test_owner>();
//   owner->submit(task, false);
//   run_as_worker(owner->take_front());
#pragma once
#include "framework/tasks/task/task_ifc.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include <windows.h>

namespace zel::test_support {

class test_owner final : public tasklib::task_owner_ifc, public std::enable_shared_from_this<test_owner> {
public:
    void submit(const std::shared_ptr<tasklib::task_ifc>& task, bool at_front) override;
    bool remove(const std::shared_ptr<tasklib::task_ifc>& task) override;

    size_t queued() const;
    int removals() const { return removals_.load(); }
    // The front task, taken out of the queue (empty when none).
    std::shared_ptr<tasklib::task_ifc> take_front();

private:
    mutable std::mutex lock_;
    std::deque<std::shared_ptr<tasklib::task_ifc>> queue_;
    std::atomic<int> removals_{0};
};

// Runs the task as a pool worker would on the calling thread (whose handle becomes the
// runner); false for no task or one that someone else had started already.
bool run_as_worker(std::shared_ptr<tasklib::task_ifc> task);

struct body_record {
    std::atomic<int> count{0};
    std::atomic<DWORD> thread{0};

    void note() {
        ++count;
        thread = GetCurrentThreadId();
    }
};

int count_own_threads();

} // namespace zel::test_support
