// live_objects.cpp: live-object counters (see live_objects.h).
#include "framework/tasks/task/live_objects.h"

namespace zel::tasklib::detail {

// Keeps two shared atomic counts behind accessors that live_counted raises and lowers; constant
// initialization makes them ready even for objects built during static initialization.
std::atomic<int32_t>& runnable_counter() noexcept {
    static constinit std::atomic<int32_t> count{0};
    return count;
}

std::atomic<int32_t>& ended_state_counter() noexcept {
    static constinit std::atomic<int32_t> count{0};
    return count;
}

int32_t live_runnables() noexcept {
    return runnable_counter().load();
}

int32_t live_ended_states() noexcept {
    return ended_state_counter().load();
}

} // namespace zel::tasklib::detail
