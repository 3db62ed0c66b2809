// command_limits.h: the execute action's time limits, set for as long as a test holds them.
//
// A test of a limit sets it short; a test of something else that a limit could end first (a
// cancel, the program's own end) sets every limit beyond the test's waits, so that on however
// slow a machine only what the test looks at can end the command.
//
//   const collection_test::command_limits limits(1500);
//   const collection_test::command_limits beyond(collection_test::limit_beyond_the_waits());
#pragma once
#include "support/collection/actions/command_execution.h"
#include "testing/hang_bound.h"

#include <windows.h>

namespace collection_test {

class command_limits {
public:
    explicit command_limits(DWORD ms) : saved_(zel::support_fwk::get_command_time_limits()) {
        zel::support_fwk::set_command_time_limits({ms, ms, ms});
    }
    ~command_limits() { zel::support_fwk::set_command_time_limits(saved_); }
    command_limits(const command_limits&) = delete;
    command_limits& operator=(const command_limits&) = delete;

private:
    zel::support_fwk::command_time_limits saved_;
};

// Longer than any wait of a test for a command (each the hang bound of a minute at most).
inline DWORD limit_beyond_the_waits() {
    return zel::test_support::hang_bound_ms(120000);
}

} // namespace collection_test
