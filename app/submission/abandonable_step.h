// abandonable_step.h: a blocking step that a cancel does not have to wait for.
//
// Some calls cannot be ended from outside: under Wine, closing a WinHTTP request does not end a
// pending WinHttpReceiveResponse, which returns only with the answer or its time-out. Such a
// step runs on a thread of its own while the caller waits for it and asks for a cancel every
// 50 ms. A cancel ends the wait at once; the step then ends on its own and its result is dropped,
// so the step must own everything it uses (capture shared_ptrs, never the caller's locals). The
// thread is no framework thread: the end of the program does not wait for it.
//
//   auto exchange = std::make_shared<answer>(...);
//   zel::app::run_abandonable_step([exchange] { exchange->receive(); }, [&] { throw_if_cancelled(); });
#pragma once
#include <functional>

namespace zel::app {

// Returns when step has returned, rethrows what it threw, or throws what throw_if_cancelled
// throws while step still runs. throw_if_cancelled is asked only on the calling thread, and
// not before the first 50 ms.
void run_abandonable_step(std::function<void()> step, const std::function<void()>& throw_if_cancelled);

} // namespace zel::app
