// detached_thread_test.cpp: threads started and left to themselves, many at once.
#include "framework/core/processes/detached_thread.h"

#include "framework/core/handles/handle.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <windows.h>

namespace {

// Every one of many detached threads runs its work, once. With std::thread's detach some never
// ran, or crashed the process, when several such processes ran at once on two cores.
// The threads start in batches, and a batch starts only when every thread of the one before has
// ended, not just its work: each thread reserves its stack in the 32-bit address space, which
// holds some hundreds, and where 32-bit code is emulated on a busy machine a thread can end long
// after its work did (a bound released by the work let thousands pile up and a start failed).
TEST(detached_thread, every_thread_runs_its_work_once) {
    constexpr int batches = 32;
    constexpr int batch = MAXIMUM_WAIT_OBJECTS;  // one wait sees a whole batch end
    struct tally {
        std::atomic<int> ran{0};
        zel::win::unique_handle work_done{CreateSemaphoreW(nullptr, 0, batch, nullptr)};
        std::mutex lock;
        std::vector<zel::win::unique_handle> threads;  // each opened by the thread itself
    };
    const auto shared = std::make_shared<tally>();
    ASSERT_TRUE(shared->work_done);
    // A bound that only ends a hang, not a speed.
    const DWORD hang_ms = zel::test_support::hang_bound_ms(20000);
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < batch; ++i) {
            zel::sys::start_detached_thread([shared] {
                zel::win::unique_handle self(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
                {
                    const std::lock_guard<std::mutex> held(shared->lock);
                    shared->threads.push_back(std::move(self));
                }
                shared->ran.fetch_add(1);
                ReleaseSemaphore(shared->work_done.get(), 1, nullptr);
            });
        }
        for (int i = 0; i < batch; ++i) {
            ASSERT_EQ(WaitForSingleObject(shared->work_done.get(), hang_ms), static_cast<DWORD>(WAIT_OBJECT_0))
                << "batch " << b << ": only " << i << " threads ran their work";
        }
        std::vector<zel::win::unique_handle> ended;
        {
            const std::lock_guard<std::mutex> held(shared->lock);
            ended.swap(shared->threads);
        }
        ASSERT_EQ(ended.size(), static_cast<size_t>(batch));
        std::vector<HANDLE> waits;
        for (const auto& thread : ended) {
            ASSERT_TRUE(thread);
            waits.push_back(thread.get());
        }
        ASSERT_EQ(WaitForMultipleObjects(batch, waits.data(), TRUE, hang_ms), static_cast<DWORD>(WAIT_OBJECT_0))
            << "batch " << b << ": its threads did not end";
    }
    EXPECT_EQ(shared->ran.load(), batches * batch);
}

} // namespace
