// test_threads.h: events and background calls for tests that sequence threads without sleeps.
//
// test_event is a manual-reset event with bounded waits. background_call runs a function on its
// own thread; a test asks whether it finished within a bound. A call still running when the
// background_call goes (a hang) ends the process with exit code 98 after a last bounded wait,
// so a deadlock fails fast and no thread outlives the data it uses.
//
//   test_event gate;
//   background_call waiter([&] { holder.access(factory); });
//   EXPECT_FALSE(waiter.finished_within(200));
//   gate.set();
//   EXPECT_TRUE(waiter.finished_within(2000));
#pragma once
#include "framework/core/handle.h"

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

} // namespace zel::test_support
