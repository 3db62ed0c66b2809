// hang_bound.h: the length of every wait in a test, a hang detector scaled by the machine's pace.
//
// A test never asserts a machine's pace: a wait only ends a test that hangs, so it lies far above
// what the slowest machine running the suite needs. Each bound is written as a native machine's
// generous bound and scaled by the pace the sandbox measured at the suite's start
// (CASELOOM_PACE, at least 1; the slowest machine's pace when unset), with a margin for load that
// grows during the run, and never above an hour. scripts/setup_bounds.py holds the same numbers
// for the python tests and the shell scripts.
//
//   EXPECT_TRUE(waiter.finished_within(hang_bound(2s)));   // a hang detector: scaled
//   EXPECT_FALSE(waiter.finished_within(200ms));          // "has not returned yet": not scaled
#pragma once
#include <chrono>

#include <windows.h>

namespace zel::test_support {

// The measured pace: 1 on a native machine, more where the machine is slower.
unsigned pace();

// A wait that only ends a hang: native, scaled by the pace and the load margin.
std::chrono::milliseconds hang_bound(std::chrono::milliseconds native);

// The same in the milliseconds a Win32 wait takes.
DWORD hang_bound_ms(DWORD native_ms);

} // namespace zel::test_support
