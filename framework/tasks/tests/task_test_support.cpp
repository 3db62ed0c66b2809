// task_test_support.cpp: owners, runners and counters for tests (see task_test_support.h).
#include "task_test_support.h"

#include "framework/core/handles/handle.h"

#include <algorithm>

#include <tlhelp32.h>

namespace zel::test_support {

void test_owner::submit(const std::shared_ptr<tasklib::task_ifc>& task, bool at_front) {
    // Comes before the queue is touched: when another live owner holds the task this throws, and
    // the queue stays as it was.
    task->set_owner(shared_from_this());
    const std::lock_guard guard(lock_);
    if (at_front) {
        queue_.push_front(task);
    } else {
        queue_.push_back(task);
    }
}

bool test_owner::remove(const std::shared_ptr<tasklib::task_ifc>& task) {
    // Counts attempts, including those that find no such task.
    ++removals_;
    const std::lock_guard guard(lock_);
    const auto found = std::find(queue_.begin(), queue_.end(), task);
    if (found == queue_.end()) {
        return false;
    }
    queue_.erase(found);
    return true;
}

size_t test_owner::queued() const {
    const std::lock_guard guard(lock_);
    return queue_.size();
}

std::shared_ptr<tasklib::task_ifc> test_owner::take_front() {
    const std::lock_guard guard(lock_);
    if (queue_.empty()) {
        return {};
    }
    std::shared_ptr<tasklib::task_ifc> task = queue_.front();
    queue_.pop_front();
    return task;
}

bool run_as_worker(std::shared_ptr<tasklib::task_ifc> task) {
    // mark_started settles who runs the task; whoever comes second leaves without touching the
    // runner or the state.
    if (!task || !task->mark_started()) {
        return false;
    }
    HANDLE self = nullptr;
    // GetCurrentThread returns a pseudo handle that means the calling thread wherever it is used.
    // Waiters on other threads need this real duplicate.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    task->ended_state()->set_runner(GetCurrentThreadId(), win::shared_handle(win::unique_handle(self)));
    task->run(false);
    // Kept apart because the task is released before the end is marked, so a woken waiter finds no
    // reference held here.
    const std::shared_ptr<tasklib::ended_state_ifc> ended = task->ended_state();
    task.reset();
    ended->mark_ended();
    return true;
}

int count_own_threads() {
    const win::unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    // The snapshot lists the threads of the whole system, hence the filter by process.
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            ++count;
        }
    }
    return count;
}

} // namespace zel::test_support
