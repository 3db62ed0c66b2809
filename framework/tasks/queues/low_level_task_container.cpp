// low_level_task_container.cpp: listing, closing and waiting (see low_level_task_container.h).
#include "framework/tasks/queues/low_level_task_container.h"

#include "framework/tasks/cancellation/quiet_cancel.h"
#include "framework/tasks/queues/task_end_wait.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"
#include "framework/tasks/time/wall_clock.h"

#include <algorithm>
#include <utility>

namespace zel::tasklib {

namespace {

// The current-task object, or null once it is gone (late in the exit).
this_task_cancellation_ifc* current_task_object() noexcept {
    try {
        return static_cast<this_task_cancellation_ifc*>(
            this_task_cancellation_instance().query(this_task_cancellation_ifc::id_first));
    } catch (...) {
        // With null here, find_other_task has no way to recognise the caller's own tasks and
        // returns the first listed one.
        return nullptr;
    }
}

} // namespace

low_level_task_container::low_level_task_container(std::string name) : name_(std::move(name)) {}

void low_level_task_container::add(const std::shared_ptr<task_ifc>& task) {
    {
        const sync::critical_section_lock guard(lock_);
        if (!closed_) {
            running_.push_back(task);
            return;
        }
    }
    // The lock is released by now because this cancel may run the task's body on this thread.
    detail::cancel_quietly(*task);
}

void low_level_task_container::remove(const std::shared_ptr<task_ifc>& task) {
    const sync::critical_section_lock guard(lock_);
    // Dropping ended states on each remove keeps pending_ from growing in a container that is
    // never waited for.
    std::erase_if(pending_, [](const std::shared_ptr<ended_state_ifc>& ended) { return ended->is_ended(); });
    if (std::shared_ptr<ended_state_ifc> ended = task->ended_state()) {
        pending_.push_back(std::move(ended));
    }
    // The ended state is pushed before the running entry goes, under one lock, so wait_all cannot
    // find the task in neither list. The last entry fills the gap, so running_ keeps no order; a
    // task that was never listed is simply not found.
    const auto found = std::find(running_.begin(), running_.end(), task);
    if (found != running_.end()) {
        *found = std::move(running_.back());
        running_.pop_back();
    }
}

void low_level_task_container::close() {
    std::vector<std::shared_ptr<task_ifc>> listed;
    {
        const sync::critical_section_lock guard(lock_);
        if (closed_) {
            return;
        }
        // Setting the flag and copying the list under one lock means a concurrent add is either in
        // the copy or sees closed_ and cancels its task itself. running_ stays filled for
        // wait_all.
        closed_ = true;
        listed = running_;
    }
    for (const std::shared_ptr<task_ifc>& task : listed) {
        detail::cancel_quietly(*task);
    }
}

bool low_level_task_container::wait_all(duration timeout) {
    const wall_time start = wall_clock_now();
    // The list is read afresh after each wait, so tasks added meanwhile are waited for too.
    // Running tasks come first because remove turns them into pending ones. With a timeout of 10 s
    // and a first task that takes 7 s, about 3 s remain for everything else.
    for (std::shared_ptr<task_ifc> task = find_other_task(); task; task = find_other_task()) {
        if (!wait_for_task_end(*task, remaining_time(timeout, start))) {
            return false;
        }
        // Without this, a task still listed after its end would be found again and the loop would
        // not finish.
        forget_running(task);
    }
    while (const std::shared_ptr<ended_state_ifc> ended = last_pending()) {
        if (!ended->wait(remaining_time(timeout, start))) {
            return false;
        }
        forget_pending(ended);
    }
    return true;
}

size_t low_level_task_container::running_count() const {
    const sync::critical_section_lock guard(lock_);
    return running_.size();
}

std::shared_ptr<task_ifc> low_level_task_container::find_other_task() {
    std::vector<std::shared_ptr<task_ifc>> listed;
    {
        const sync::critical_section_lock guard(lock_);
        listed = running_;
    }
    this_task_cancellation_ifc* current = current_task_object();
    for (std::shared_ptr<task_ifc>& task : listed) {
        // A task without cancellation_ifc cannot be matched against the current-task stack, so it
        // counts as another task.
        auto* cancellation = dynamic_cast<cancellation_ifc*>(task.get());
        if (current == nullptr || cancellation == nullptr || !current->contains(cancellation)) {
            return std::move(task);
        }
    }
    return nullptr;
}

void low_level_task_container::forget_running(const std::shared_ptr<task_ifc>& task) {
    const sync::critical_section_lock guard(lock_);
    const auto found = std::find(running_.begin(), running_.end(), task);
    if (found != running_.end()) {
        running_.erase(found);
    }
}

std::shared_ptr<ended_state_ifc> low_level_task_container::last_pending() {
    const sync::critical_section_lock guard(lock_);
    return pending_.empty() ? nullptr : pending_.back();
}

void low_level_task_container::forget_pending(const std::shared_ptr<ended_state_ifc>& ended) {
    const sync::critical_section_lock guard(lock_);
    // Erasing by value, not by position, matters because remove may have changed pending_ during
    // the wait.
    std::erase(pending_, ended);
}

} // namespace zel::tasklib
