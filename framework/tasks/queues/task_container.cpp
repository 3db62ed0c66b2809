// task_container.cpp: creating, closing and destroying containers (see task_container.h).
#include "framework/tasks/queues/task_container.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/threads/teardown_budget.h"

#include <utility>

namespace zel::tasklib {

std::shared_ptr<task_container> task_container::create() {
    return std::make_shared<task_container>(std::make_shared<low_level_task_container>(std::string()));
}

bool task_container::close_and_wait(task_container_ifc& container, duration timeout) {
    // This shared pointer keeps the low-level container alive during the wait, even if the handle
    // goes meanwhile. Closing comes first, since tasks still joining could otherwise prolong
    // wait_all.
    const std::shared_ptr<task_container_low_level_ifc> inner = container.low_level_container();
    inner->close();
    return inner->wait_all(timeout);
}

task_container::task_container(std::shared_ptr<low_level_task_container> inner,
                               std::optional<duration> destruction_wait)
    : inner_(std::move(inner)), destruction_wait_(destruction_wait) {}

task_container::~task_container() {
    try {
        const duration wait = destruction_wait_.value_or(teardown_budget());
        // With a wait of 0 the container is still closed and its tasks cancelled; only the report
        // is skipped. inner_ is still valid here, as members are destroyed after the destructor
        // body.
        if (!close_and_wait(*this, wait) && (wait.infinite || wait.microseconds > 0)) {
            main::report_anomaly("Tasks of a task container did not end in time.");
        }
    } catch (...) {
        // An exception leaving a destructor would end the process, so it is logged instead.
        detail::log_failure(std::current_exception(), log::level::error,
                            "A task container could not wait for its tasks.");
    }
}

} // namespace zel::tasklib
