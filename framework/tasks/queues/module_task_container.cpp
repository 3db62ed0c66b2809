// module_task_container.cpp: the process task container and its exit close (see module_task_container.h).
#include "framework/tasks/queues/module_task_container.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/lifetime/at_exit.h"
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/tasks/time/adjustable_budget.h"

#include <utility>

namespace zel::tasklib {

namespace {

constinit adjustable_budget exit_budget(duration::from_seconds(30));

constexpr const char* tasks_left_text = "Tasks of the module task container did not end at exit.";

struct module_task_container_holder {
    std::shared_ptr<task_container> container;
};

class close_at_exit final : public lifetime::at_exit_action_node_base {
public:
    // The weak pointer keeps this action from prolonging the container's life; a container already
    // gone leaves nothing to close.
    explicit close_at_exit(std::weak_ptr<task_container> container) : container_(std::move(container)) {}

    uint32_t priority() const override { return module_task_container_close_priority; }

    void action() override {
        const std::shared_ptr<task_container> container = container_.lock();
        if (!container) {
            return;
        }
        try {
            // The budget is read when the action runs, so a value set after registration still
            // counts. The local shared pointer keeps the container alive throughout the wait.
            if (!task_container::close_and_wait(*container, exit_budget.get())) {
                main::report_anomaly(tasks_left_text);
            }
        } catch (...) {
            // A failure to close or wait is reported like a timeout, and nothing thrown in the try
            // block leaves the action.
            main::report_anomaly(tasks_left_text);
        }
    }

private:
    std::weak_ptr<task_container> container_;
};

std::unique_ptr<module_task_container_holder> make_holder() {
    // The exit close has waited within its budget by the time the holder goes.
    auto holder = std::make_unique<module_task_container_holder>(module_task_container_holder{
        std::make_shared<task_container>(std::make_shared<low_level_task_container>("module_task_container"),
                                         duration::from_microseconds(0))});
    // Registering before the holder is returned means no caller gets the container without its
    // exit close in place. If registration throws, the holder is released on the way out.
    lifetime::register_at_exit_action(new close_at_exit(holder->container));
    return holder;
}

} // namespace

std::shared_ptr<task_container> module_task_container_instance() {
    // Nothing is created at program start; the first access runs make_holder. Callers receive
    // their own shared pointer, so a copy kept past the holder's teardown delays the container's
    // destructor until that copy goes.
    static constinit lifetime::lifetime_object<module_task_container_holder, module_task_container_priority> holder;
    return holder.access(&make_holder).container;
}

namespace detail {

duration set_module_container_exit_budget_for_test(duration budget) noexcept {
    return exit_budget.set_for_test(budget);
}

} // namespace detail

} // namespace zel::tasklib
