// parallel_each.h: one call per item of a list, on up to a given number of threads at once (the
// calling thread among them), for work whose items each keep a disk or a processor busy for a
// while. It returns when every item is done; the first exception a call threw is thrown then.
// Per-thread state of the caller (impersonation, WOW64 redirection) does not reach the other
// threads: the call sets it up itself where it needs it.
//
// The ordered form splits each item's work in two: prepare runs side by side, finish runs one
// item at a time in the items' order (on whichever thread made the next item ready), so the
// results come out in the order of the list however the preparations interleave. It keeps at
// most a given number of items between being taken and being finished: a slow item holds back
// the preparations after it there, instead of letting every later item's prepared result (a
// file's copy, its compressed form) pile up behind it.
//
//   zel::tasklib::for_each_parallel(files, 4, [](const std::wstring& file) { hash(file); });
//   zel::tasklib::for_each_parallel_ordered(files, 4, 8,
//       [](const std::wstring& file) { return compress(file); },                  // side by side
//       [](const std::wstring& file, compressed&& data) { append(file, data); }); // in order
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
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

namespace detail {
// Called by a thread of an ordered run as it starts to wait for the items ahead to be finished.
void note_waiting_for_room() noexcept;
} // namespace detail

// Test seam: called (from the waiting thread, with the run's lock held; null removes it) each
// time a thread of an ordered run starts to wait for room, so a test can tell that the
// preparations have stopped at the bound.
using room_wait_observer = void (*)();
void set_room_wait_observer_for_test(room_wait_observer observer) noexcept;

// prepare(item) side by side, finish(item, prepared) in the items' order, with no lock of the run
// held while either runs (a long finish never keeps the others from handing in what they
// prepared). An item is taken for preparing only while fewer than in_flight items (at least 1)
// are taken and not yet finished; the threads beyond wait for the finishing to move on. Neither
// call should throw: after one threw nothing more is taken or finished, every waiting thread
// ends, and the exception is thrown when the threads have ended.
template <class Item, class Prepare, class Finish>
void for_each_parallel_ordered(const std::vector<Item>& items, unsigned threads, size_t in_flight, Prepare&& prepare,
                               Finish&& finish) {
    using prepared_type = std::decay_t<decltype(prepare(items.front()))>;
    const size_t count = items.size();
    in_flight = std::max<size_t>(in_flight, 1);
    std::mutex lock;
    std::condition_variable moved; // an item was finished, or the run stopped
    std::vector<std::optional<prepared_type>> ready(count);
    size_t next_to_take = 0;
    size_t finished = 0;    // items finished, in order
    bool finishing = false; // a thread is finishing items: the others leave theirs to it
    bool stopped = false;   // a call threw
    const auto take = [&]() -> std::optional<size_t> {
        std::unique_lock guard(lock);
        const auto has_room = [&] { return stopped || next_to_take >= count || next_to_take < finished + in_flight; };
        if (!has_room()) {
            detail::note_waiting_for_room();
            moved.wait(guard, has_room);
        }
        if (stopped || next_to_take >= count) {
            return std::nullopt;
        }
        return next_to_take++;
    };
    // Finishes the items that are ready in order, while no other thread does; the lock is held
    // on entry and on return, and let go around each finish.
    const auto finish_ready = [&](std::unique_lock<std::mutex>& guard) {
        if (finishing) {
            return; // the finishing thread looks for this item before it stops
        }
        finishing = true;
        while (!stopped && finished < count && ready[finished]) {
            const size_t index = finished;
            prepared_type value = std::move(*ready[index]);
            ready[index].reset();
            guard.unlock();
            finish(items[index], std::move(value));
            guard.lock();
            ++finished;
            moved.notify_all();
        }
        finishing = false;
    };
    run_on_threads(static_cast<unsigned>(std::min<size_t>(threads, count)), [&] {
        try {
            for (std::optional<size_t> index = take(); index; index = take()) {
                prepared_type prepared = prepare(items[*index]);
                std::unique_lock guard(lock);
                ready[*index].emplace(std::move(prepared));
                finish_ready(guard);
            }
        } catch (...) {
            {
                const std::lock_guard guard(lock);
                stopped = true;
            }
            moved.notify_all();
            throw;
        }
    });
}

} // namespace zel::tasklib
