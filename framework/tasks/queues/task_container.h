// task_container.h: zel::tasklib::task_container, the owner's handle on a low-level container.
//
// Destroying the handle closes the container and waits for its tasks: by default for the
// teardown budget (teardown_budget.h), after which the tasks still running are reported as the
// anomaly "Tasks of a task container did not end in time." and left behind; a container whose
// tasks are waited for elsewhere within a budget (the module task container,
// module_task_container.h) is made with a destruction wait of 0, which neither waits nor reports.
//
//   auto container = zel::tasklib::task_container::create();
//   task->attach_and_submit(container->low_level_container());
//   processor->submit(task, false);
//   zel::tasklib::task_container::close_and_wait(*container, zel::tasklib::duration::from_seconds(10));
#pragma once
#include "framework/tasks/queues/low_level_task_container.h"
#include "framework/tasks/queues/task_container_ifc.h"

#include <memory>
#include <optional>
#include <string>

namespace zel::tasklib {

class task_container final : public task_container_ifc {
public:
    // A new container with an unnamed, empty low-level container.
    static std::shared_ptr<task_container> create();

    // Closes the container's low-level container and waits for it: wait_all's answer.
    static bool close_and_wait(task_container_ifc& container, duration timeout);

    // Without a destruction wait the destructor waits for the teardown budget.
    explicit task_container(std::shared_ptr<low_level_task_container> inner,
                            std::optional<duration> destruction_wait = std::nullopt);
    ~task_container() override;

    std::shared_ptr<task_container_low_level_ifc> low_level_container() override { return inner_; }
    const std::string& name() const noexcept { return inner_->name(); }

private:
    std::shared_ptr<low_level_task_container> inner_;
    std::optional<duration> destruction_wait_;
};

} // namespace zel::tasklib
