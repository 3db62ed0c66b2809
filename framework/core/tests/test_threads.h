// test_threads.h: events and background calls for tests that sequence threads without sleeps.
//
// test_event is a manual-reset event with bounded waits. background_call runs a function on its
// own thread; a test asks whether it finished within a bound. A call still running when the
// background_call goes (a hang) ends the process with exit code 98 after a last bounded wait,
// so a deadlock fails fast and no thread outlives the data it uses. held_creation lets a test
// factory stop inside a creation until the test lets it go, so a second caller can be seen
// waiting for that creation.
//
//   test_event gate;
//   background_call waiter([&] { holder.access(factory); });
//   EXPECT_FALSE(waiter.finished_within(200));
//   gate.set();
//   EXPECT_TRUE(waiter.finished_within(2000));
//
//   held_creation creation;
//   const auto factory = [&] { creation.enter(); return std::make_unique<int>(1); };
//   background_call first([&] { holder.access(factory); });
//   ASSERT_TRUE(creation.wait_entered(5000));
//   ... a second access now waits ...
//   creation.release();
#pragma once
#include "framework/core/handles/handle.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <windows.h>

namespace zel::test_support {

class test_event {
public:
    test_event() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    void set() const { SetEvent(event_.get()); }
    bool wait(DWORD timeout_ms) const { return WaitForSingleObject(event_.get(), timeout_ms) == WAIT_OBJECT_0; }

private:
    win::unique_handle event_;
};

class background_call {
public:
    explicit background_call(std::function<void()> call)
        : thread_([this, call = std::move(call)] {
              call();
              finished_.set();
          }) {}

    ~background_call() {
        if (!finished_within(10000)) {
            std::fprintf(stderr, "a background call of the test did not finish\n");
            std::fflush(stderr);
            ExitProcess(98);
        }
        thread_.join();
    }

    background_call(const background_call&) = delete;
    background_call& operator=(const background_call&) = delete;

    bool finished_within(DWORD timeout_ms) const { return finished_.wait(timeout_ms); }

private:
    test_event finished_;
    std::thread thread_;
};

// Called by a test factory: counts the creation, reports it under way and holds it (5 s at
// most) until release().
class held_creation {
public:
    void enter() {
        ++calls_;
        entered_.set();
        released_.wait(5000);
    }
    bool wait_entered(DWORD timeout_ms) const { return entered_.wait(timeout_ms); }
    void release() const { released_.set(); }
    int calls() const { return calls_.load(); }

private:
    test_event entered_;
    test_event released_;
    std::atomic<int> calls_{0};
};

} // namespace zel::test_support
