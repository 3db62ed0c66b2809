// module_destructions.cpp: the module registry's ordered list of destruction callbacks.
#include "framework/core/modules/module_destructions.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/exceptions/exceptions.h"

#include <algorithm>

namespace zel::mi {

namespace {

// Moves each record from pending_ to finished_ when its callback is run or withdrawn, so an id
// stays known after its callback is gone. The lock guards both lists but is released before a
// callback is called. run_first does this single step, and both the full runs and removal while
// unloading are loops around it.
template <class List>
auto find_id(List& list, int32_t id) {
    return std::find_if(list.begin(), list.end(), [id](const auto& listed) { return listed.id == id; });
}

// Keeps the list ordered from the highest priority down; a new record goes before older ones
// of equal priority.
template <class List, class Record>
void insert_by_priority(List& list, Record&& record) {
    // The binary search relies on the list already being in descending order. With priorities 10,
    // 5, 5, a new 5 stops at the first 5 and lands directly after the 10.
    const auto position = std::partition_point(list.begin(), list.end(), [&](const auto& listed) {
        return listed.priority > record.priority;
    });
    list.insert(position, std::forward<Record>(record));
}

void report_failed_callback() noexcept {
    main::report_anomaly("Module destruction callback throws exception!");
}

} // namespace

storage::callback_cookie ModuleDestructions::add(std::function<void()> callback, uint32_t value, int32_t priority) {
    // Ids start at 1, which leaves 0 to mean an empty cookie and, from run_first, that nothing was
    // pending.
    const int32_t id = ++last_id_;
    record added{std::move(callback), value, id, priority};
    {
        sync::critical_section_lock guard(lock_);
        insert_by_priority(pending_, std::move(added));
    }
    // The weak reference lets a cookie outlive the list without keeping it alive.
    return storage::callback_cookie(id, std::weak_ptr<storage::callback_store>(shared_from_this()));
}

void ModuleDestructions::remove_callback(storage::callback_cookie& cookie) {
    if (cookie.id() != 0 && !take_out(cookie)) {
        throw exceptions::error("Callback not found");
    }
}

void ModuleDestructions::remove(storage::callback_cookie& cookie) noexcept {
    try {
        if (cookie.id() != 0) {
            take_out(cookie);
        }
    } catch (...) {
        report_failed_callback();
    }
}

bool ModuleDestructions::take_out(storage::callback_cookie& cookie) {
    const int32_t id = cookie.id();
    sync::critical_section_lock guard(lock_);
    if (const auto pending = find_id(pending_, id); pending != pending_.end()) {
        if (unloading_.load()) {
            // run_first takes the lock itself, and callbacks must run outside it. With pending ids
            // 3, 1, 2 and a cookie for 1, the loop runs 3 and 1 and leaves 2. A result of 0 also
            // ends it, in case another thread emptied the list meanwhile.
            guard.unlock();
            int32_t ran = 0;
            do {
                ran = run_first();
            } while (ran != 0 && ran != id);
            return true;
        }
        // The record is built before the erase because it reads through the iterator. Its callback
        // is null, since a withdrawn callback never runs.
        finished_.push_back(record{nullptr, pending->value, id, pending->priority});
        pending_.erase(pending);
        guard.unlock();
        cookie.clear();
        return true;
    }
    if (const auto finished = find_id(finished_, id); finished != finished_.end()) {
        finished_.erase(finished);
        guard.unlock();
        cookie.clear();
        return true;
    }
    return false;
}

void ModuleDestructions::run_all() {
    while (run_first() != 0) {
    }
}

void ModuleDestructions::run_all_reporting_failures() noexcept {
    // Each pass resumes after the callback that threw, because run_first had already taken that
    // one off the pending list; no callback is tried twice.
    for (;;) {
        try {
            run_all();
            return;
        } catch (...) {
            report_failed_callback();
        }
    }
}

int32_t ModuleDestructions::run_first() {
    sync::critical_section_lock guard(lock_);
    if (pending_.empty()) {
        return 0;
    }
    record& first = pending_.front();
    // The callback is moved out before pop_front destroys the record that first refers to.
    std::function<void()> callback = std::move(first.callback);
    const int32_t id = first.id;
    finished_.push_back(record{nullptr, first.value, id, first.priority});
    pending_.pop_front();
    // Unlocking first lets the callback itself add or remove registrations, and keeps other
    // threads from waiting on it.
    guard.unlock();
    callback();
    return id;
}

} // namespace zel::mi
