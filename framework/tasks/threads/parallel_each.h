// parallel_each.h: one call per item of a list, on up to a given number of threads at once (the
// calling thread among them), for work whose items each keep a disk or a processor busy for a
// while. It returns when every item is done; the first exception a call threw is thrown then.
// Per-thread state of the caller (impersonation, WOW64 redirection) does not reach the other
// threads: the call sets it up itself where it needs it.
//
// The ordered form splits each item's work in two: prepare runs side by side, finish runs one
// item at a time in the items' order (on whichever thread made the next item ready), so the
// results come out in the order of the list however the preparations interleave.
//
//   zel::tasklib::for_each_parallel(files, 4, [](const std::wstring& file) { hash(file); });
//   zel::tasklib::for_each_parallel_ordered(files, 4,
//       [](const std::wstring& file) { return compress(file); },                  // side by side
//       [](const std::wstring& file, compressed&& data) { append(file, data); }); // in order
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace zel::tasklib {

// Runs body once on each of `threads` threads, the caller's among them, and returns when all
// have ended. A thread that cannot be started leaves the work to the others.
void run_on_threads(unsigned threads, const std::function<void()>& body);

// each(index) for every index below count, on up to `threads` threads.
template <class EachIndex>
void for_each_index_parallel(size_t count, unsigned threads, EachIndex&& each) {
    std::atomic<size_t> next{0};
    const auto take_indices = [&] {
        for (size_t index = next++; index < count; index = next++) {
            each(index);
        }
    };
    run_on_threads(static_cast<unsigned>(std::min<size_t>(threads, count)), take_indices);
}

template <class Item, class Each>
void for_each_parallel(const std::vector<Item>& items, unsigned threads, Each&& each) {
    for_each_index_parallel(items.size(), threads, [&](size_t index) { each(items[index]); });
}

// prepare(item) side by side, finish(item, prepared) in the items' order. Neither should throw:
// the items after one that threw are never finished (the exception is thrown at the end).
template <class Item, class Prepare, class Finish>
void for_each_parallel_ordered(const std::vector<Item>& items, unsigned threads, Prepare&& prepare, Finish&& finish) {
    using prepared_type = std::decay_t<decltype(prepare(items.front()))>;
    std::mutex lock;
    std::vector<std::optional<prepared_type>> ready(items.size());
    size_t next_to_finish = 0;
    for_each_index_parallel(items.size(), threads, [&](size_t index) {
        prepared_type prepared = prepare(items[index]);
        const std::lock_guard guard(lock);
        ready[index].emplace(std::move(prepared));
        for (; next_to_finish < items.size() && ready[next_to_finish]; ++next_to_finish) {
            finish(items[next_to_finish], std::move(*ready[next_to_finish]));
            ready[next_to_finish].reset();
        }
    });
}

} // namespace zel::tasklib
