// low_level_task_container.h: zel::tasklib::low_level_task_container, the task list of a container.
//
// Running tasks are listed from add until their run ends (remove); a task that has left may
// still be finishing (its ended state is marked after remove), so its ended state is kept as
// pending until it reports the end. wait_all waits for every listed task, then for every
// pending ended state, against one deadline counted on the wall clock (wall_clock.h). A task
// of the container that waits for its own container is not waited for itself, so it does not
// wait for ever. Cancels and waits happen outside the lock, so tasks may leave meanwhile.
// A task added after close is cancelled at once and never listed; since nobody has taken it
// yet, its cancel runs it on the adding thread with the cancellation already set.
//
//   auto container = std::make_shared<zel::tasklib::low_level_task_container>("downloads");
//   task->attach_and_submit(container);
//   container->close();
//   container->wait_all(zel::tasklib::duration::from_seconds(10));
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/tasks/queues/task_container_ifc.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zel::tasklib {

class low_level_task_container final : public task_container_low_level_ifc {
public:
    explicit low_level_task_container(std::string name);

    void add(const std::shared_ptr<task_ifc>& task) override;
    void remove(const std::shared_ptr<task_ifc>& task) override;
    void close() override;
    bool wait_all(duration timeout) override;

    const std::string& name() const noexcept { return name_; }
    size_t running_count() const;

private:
    // The first listed task that is not on the calling thread's current-task stack, or none.
    std::shared_ptr<task_ifc> find_other_task();
    void forget_running(const std::shared_ptr<task_ifc>& task);
    // The most recently pending ended state, or none.
    std::shared_ptr<ended_state_ifc> last_pending();
    void forget_pending(const std::shared_ptr<ended_state_ifc>& ended);

    mutable threading::critical_section lock_;
    const std::string name_;
    bool closed_ = false;
    std::vector<std::shared_ptr<task_ifc>> running_;
    std::vector<std::shared_ptr<ended_state_ifc>> pending_;
};

} // namespace zel::tasklib
