// live_objects.h: counts of live runnables and ended states, for leak checks.
//
// Every runnable and every ended state counts itself while it exists; a test compares the
// counts before and after a piece of work.
//
//   const int32_t before = zel::tasklib::detail::live_runnables();
//   ...
//   EXPECT_EQ(zel::tasklib::detail::live_runnables(), before);
#pragma once
#include <atomic>
#include <cstdint>

namespace zel::tasklib::detail {

int32_t live_runnables() noexcept;
int32_t live_ended_states() noexcept;

// Counts one live object of its kind from construction to destruction.
template <std::atomic<int32_t>& (*Counter)()>
class live_counted {
protected:
    live_counted() noexcept { ++Counter(); }
    live_counted(const live_counted&) noexcept { ++Counter(); }
    ~live_counted() { --Counter(); }
};

std::atomic<int32_t>& runnable_counter() noexcept;
std::atomic<int32_t>& ended_state_counter() noexcept;

} // namespace zel::tasklib::detail
