// process_start_probe.h: a stand-in for the process creation behind zel::sys::process_runner
// that keeps a handle to every process it creates and, when asked, stalls each creation until
// the test lets it go, as a creation on a sick system does.
//
// While the probe lives it is the creation function of every start (one probe at a time). A
// stalled creation reports that it began, waits for release() (the hang bound of 60 s at most,
// so nothing hangs for good) and then creates the process for real, with the flags the start asked for. Each
// created process stays open in the probe, so the test can see whether it ended, also one that
// appeared after its runner gave up.
//
//   process_start_probe probe(true);
//   background_call run([&] { runner.run(); });
//   ASSERT_TRUE(probe.wait_entered(20000));
//   EXPECT_TRUE(run.finished_within(10000));       // the runner did not wait for the creation
//   probe.release();
//   ASSERT_TRUE(probe.wait_returned(20000));
//   EXPECT_TRUE(probe.created().back().ended(20000));
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/core/processes/process_start.h"
#include "framework/core/tests/test_threads.h"

#include <mutex>
#include <vector>

#include <windows.h>

namespace zel::test_support {

struct probed_process {
    DWORD process_id = 0;
    win::shared_handle process;

    // True when the process has ended within the hang bound of native_ms.
    bool ended(DWORD native_ms) const {
        return WaitForSingleObject(process.get(), hang_bound_ms(native_ms)) == WAIT_OBJECT_0;
    }
    // Its exit code, 259 (STILL_ACTIVE) while it runs.
    DWORD exit_code() const;
};

class process_start_probe {
public:
    explicit process_start_probe(bool stalls);
    // Restores the creation it replaced, lets a stalled creation go and waits for it to return.
    ~process_start_probe();
    process_start_probe(const process_start_probe&) = delete;
    process_start_probe& operator=(const process_start_probe&) = delete;

    // True once a creation has begun, within the hang bound of native_ms; entered() looks now.
    bool wait_entered(DWORD native_ms) const { return entered_.wait(native_ms); }
    bool entered() const { return entered_.is_set(); }
    // Lets stalled creations go on.
    void release() const { released_.set(); }
    // True once a creation has returned, within the hang bound of native_ms.
    bool wait_returned(DWORD native_ms) const { return returned_.wait(native_ms); }
    // The processes created so far, in order.
    std::vector<probed_process> created() const;

private:
    static BOOL WINAPI create(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                              LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit, DWORD flags, LPVOID environment,
                              LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION created);
    void record(const PROCESS_INFORMATION& created);

    bool stalls_;
    test_event entered_;
    test_event released_;
    test_event returned_;
    mutable std::mutex lock_;
    std::vector<probed_process> created_;
    sys::process_creator replaced_;
};

} // namespace zel::test_support
