// detached_thread_test.cpp: threads started and left to themselves, many at once.
#include "framework/core/processes/detached_thread.h"

#include "framework/core/handles/handle.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <windows.h>

namespace {

// Every one of many detached threads runs its work. With
// std::thread's detach some never ran, or crashed the process, when several such processes ran
// at once on two cores.
TEST(detached_thread, every_thread_runs_its_work_once) {
    constexpr int count = 2000;
    struct tally {
        std::atomic<int> ran{0};
        zel::win::unique_handle all_ran{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };
    const auto shared = std::make_shared<tally>();
    ASSERT_TRUE(shared->all_ran);
    for (int i = 0; i < count; ++i) {
        zel::sys::start_detached_thread([shared] {
            if (shared->ran.fetch_add(1) + 1 == count) {
                SetEvent(shared->all_ran.get());
            }
        });
    }
    // A bound that only ends a hang, not a speed.
    EXPECT_EQ(WaitForSingleObject(shared->all_ran.get(), zel::test_support::hang_bound_ms(20000)),
              static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(shared->ran.load(), count);
}

} // namespace
