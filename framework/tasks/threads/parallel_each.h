// parallel_each.h: one call per item of a list, on up to a given number of threads at once (the
// calling thread among them), for work whose items each keep a disk or a processor busy for a
// while. It returns when every item is done; the first exception a call threw is thrown then
// (the other items are still done). Per-thread state of the caller (impersonation, WOW64
// redirection) does not reach the other threads: the call sets it up itself where it needs it.
//
//   zel::tasklib::for_each_parallel(files, zel::environment::usable_processor_count(),
//                                   [](const std::wstring& file) { pack(file); });
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace zel::tasklib {

// Runs body once on each of `threads` threads, the caller's among them, and returns when all
// have ended. A thread that cannot be started leaves the work to the others.
void run_on_threads(unsigned threads, const std::function<void()>& body);

template <class Item, class Each>
void for_each_parallel(const std::vector<Item>& items, unsigned threads, Each&& each) {
    std::atomic<size_t> next{0};
    const auto take_items = [&] {
        for (size_t index = next++; index < items.size(); index = next++) {
            each(items[index]);
        }
    };
    run_on_threads(static_cast<unsigned>(std::min<size_t>(threads, items.size())), take_items);
}

} // namespace zel::tasklib
