// task_end_wait.cpp: the wait for a task's end (see task_end_wait.h).
#include "framework/tasks/queues/task_end_wait.h"

#include <memory>
#include <utility>

namespace zel::tasklib {

bool wait_for_task_end(task_ifc& task, duration span) {
    const int64_t start = steady_now_ns();
    std::shared_ptr<ended_state_ifc> ended = task.ended_state();
    while (ended) {
        const duration left = remaining_time(span, start);
        // When the span is used up, including a span of 0, the answer is the state's current mark,
        // without blocking.
        if (left.is_none()) {
            return ended->is_ended();
        }
        ended->wait(left);
        std::shared_ptr<ended_state_ifc> current = task.ended_state();
        // An unchanged object makes its mark final; a replaced one is waited for with the time
        // left.
        if (current == ended) {
            return ended->is_ended();
        }
        ended = std::move(current);
    }
    return true;
}

} // namespace zel::tasklib
