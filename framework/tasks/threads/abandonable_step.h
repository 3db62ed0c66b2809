// abandonable_step.h: a blocking step that its caller does not have to wait for to the end.
//
// Some calls cannot be ended from outside: under Wine, closing a WinHTTP request does not end a
// pending WinHttpReceiveResponse, which returns only with the answer or its time-out, and a
// server that sends its answer one byte at a time renews that time-out with every byte. Such a
// step runs on a thread of its own while the caller waits for it and asks every 50 ms whether
// to go on waiting (a cancel, a deadline). When the caller leaves, the step is told so through
// its flag and its result is dropped: it should stop at its next chance, and it must own
// everything it uses (capture shared_ptrs, never the caller's locals). The thread is no
// framework thread: the end of the program does not wait for it.
//
//   auto exchange = std::make_shared<answer>(...);
//   zel::tasklib::run_abandonable_step(
//       [exchange](const std::atomic<bool>& abandoned) { exchange->receive(abandoned); },
//       [&] { throw_if_cancelled(); throw_if_past(deadline); });
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zel::tasklib {

// Returns when step has returned, rethrows what it threw, or throws what keep_waiting throws
// while step still runs; step's flag is set before that throw leaves. keep_waiting is asked
// only on the calling thread, and not before the first 50 ms. Throws zel::exceptions::error
// with the system's code when no thread can be started (step then never runs).
void run_abandonable_step(std::function<void(const std::atomic<bool>& abandoned)> step,
                          const std::function<void()>& keep_waiting);

// The same with a time bound: true when step returned within bound (what it threw is rethrown),
// false when the bound passed first; step's flag is then set and its thread left to end by
// itself. A bound of zero or less starts nothing and returns false.
bool run_step_within(std::function<void(const std::atomic<bool>& abandoned)> step, std::chrono::milliseconds bound);

// The probe's answer when it comes within bound; none when the bound passes first. The probe then
// goes on by itself on its own thread, and its answer is dropped when it comes.
template <class Answer>
std::optional<Answer> answer_within(std::chrono::milliseconds bound, std::function<Answer()> probe) {
    const auto answer = std::make_shared<std::optional<Answer>>();
    if (!run_step_within([answer, probe = std::move(probe)](const std::atomic<bool>&) { *answer = probe(); }, bound)) {
        return std::nullopt;
    }
    return std::move(*answer);
}

// A bound in whole seconds, as the logs name it (a part of a second counts as one).
inline unsigned whole_seconds(std::chrono::milliseconds bound) {
    return static_cast<unsigned>((bound.count() + 999) / 1000);
}

} // namespace zel::tasklib
