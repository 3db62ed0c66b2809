// registry_turns.cpp: the tool's registry writes and its exports take turns (see registry_turns.h).
#include "support/collection/registry_turns.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zel::support_fwk {

namespace {

// The fields below lock are read and changed only while it is held. writing is never true while
// exports is above zero.
struct turns {
    std::mutex lock;
    std::condition_variable changed;
    int exports = 0;
    int writes_waiting = 0;
    bool writing = false;
};

turns& shared_turns() {
    static turns instance;
    return instance;
}

std::atomic<registry_write_wait_hook> wait_hook{nullptr};

} // namespace

export_turn::export_turn() {
    turns& state = shared_turns();
    std::unique_lock held(state.lock);
    // A waiting write goes first: exports that keep coming must not hold it back for ever.
    state.changed.wait(held, [&] { return !state.writing && state.writes_waiting == 0; });
    ++state.exports;
}

export_turn::~export_turn() {
    turns& state = shared_turns();
    {
        const std::lock_guard held(state.lock);
        --state.exports;
    }
    // Exports and writes sleep on the same condition, so waking just one could pick an export that
    // still has to let a write go first.
    state.changed.notify_all();
}

// A thread that holds an export_turn must not construct this: it would wait for its own export to
// end.
own_registry_write::own_registry_write() {
    turns& state = shared_turns();
    std::unique_lock held(state.lock);
    if (state.exports > 0 || state.writing) {
        if (const registry_write_wait_hook hook = wait_hook.load()) {
            hook();
        }
    }
    // Counted before the wait, which releases the lock, so exports arriving meanwhile queue behind
    // this write. The count drops and writing is set under one hold of the lock, leaving no gap
    // for an export.
    ++state.writes_waiting;
    state.changed.wait(held, [&] { return state.exports == 0 && !state.writing; });
    --state.writes_waiting;
    state.writing = true;
}

own_registry_write::~own_registry_write() {
    turns& state = shared_turns();
    {
        const std::lock_guard held(state.lock);
        state.writing = false;
    }
    state.changed.notify_all();
}

void set_registry_write_wait_hook(registry_write_wait_hook hook) noexcept { wait_hook.store(hook); }

} // namespace zel::support_fwk
