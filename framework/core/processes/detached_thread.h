// detached_thread.h: work on a thread of its own that nobody waits for.
//
// std::thread's detach races with the start of the new thread under the toolchain's threads
// library: the new thread may find its state gone and fail on a null pointer, or never run at
// all (of 2,000 detached threads in six processes at once on two cores, one to three never ran
// and some processes crashed). The thread here is started with _beginthreadex and owns its work.
//
//   zel::sys::start_detached_thread([shared] { shared->create(); });
#pragma once
#include <functional>

namespace zel::sys {

// Starts work on a new thread and returns at once. work must own what it uses; it must not let
// an exception out (one that does ends the process, as it would leave a std::thread). Throws
// zel::exceptions::error with the system's code when no thread can be started: work never runs
// then.
void start_detached_thread(std::function<void()> work);

} // namespace zel::sys
