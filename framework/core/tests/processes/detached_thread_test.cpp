// detached_thread_test.cpp: threads started and left to themselves, many at once.
#include "framework/core/processes/detached_thread.h"

#include "framework/core/handles/handle.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <windows.h>

namespace {

// Every one of many detached threads runs its work. With std::thread's detach some never ran, or
// crashed the process, when several such processes ran at once on two cores. At most at_once of
// them run at a time: each reserves its stack in the 32-bit address space, which holds some
// hundreds, and on a busy machine threads end long after the next ones would start.
TEST(detached_thread, every_thread_runs_its_work_once) {
    constexpr int count = 2000;
    constexpr LONG at_once = 64;
    struct tally {
        std::atomic<int> ran{0};
        zel::win::unique_handle all_ran{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        zel::win::unique_handle free_places{CreateSemaphoreW(nullptr, at_once, at_once, nullptr)};
    };
    const auto shared = std::make_shared<tally>();
    ASSERT_TRUE(shared->all_ran);
    ASSERT_TRUE(shared->free_places);
    // Bounds that only end a hang, not a speed.
    const DWORD hang_ms = zel::test_support::hang_bound_ms(20000);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(WaitForSingleObject(shared->free_places.get(), hang_ms), static_cast<DWORD>(WAIT_OBJECT_0)) << i;
        zel::sys::start_detached_thread([shared] {
            if (shared->ran.fetch_add(1) + 1 == count) {
                SetEvent(shared->all_ran.get());
            }
            ReleaseSemaphore(shared->free_places.get(), 1, nullptr);
        });
    }
    EXPECT_EQ(WaitForSingleObject(shared->all_ran.get(), hang_ms), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(shared->ran.load(), count);
}

} // namespace
