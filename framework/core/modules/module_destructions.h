// module_destructions.h: the module registry's ordered list of destruction callbacks.
//
// Callbacks run once, from the highest priority down (equal priorities: the newest first), when
// the registry goes. Each registration returns a cookie; releasing it before the run means the
// callback never runs. Once the registry is marked as unloading, removing a callback that is
// still pending runs the pending callbacks up to and including it instead, so that whoever
// unregisters knows its callback has run.
//
//   auto destructions = std::make_shared<zel::mi::ModuleDestructions>();
//   zel::storage::callback_cookie cookie = destructions->add([] { close_channels(); }, 0, 10);
//   destructions->run_all();
#pragma once
#include "framework/core/lifetime/callback_store.h"
#include "framework/core/lifetime/critical_section.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace zel::mi {

class ModuleDestructions final : public storage::callback_store,
                                 public std::enable_shared_from_this<ModuleDestructions> {
public:
    // `value` is kept with the callback. Throws std::bad_weak_ptr unless the list is owned by a
    // std::shared_ptr.
    storage::callback_cookie add(std::function<void()> callback, uint32_t value, int32_t priority);

    // Removal through the registry: throws zel::exceptions::error "Callback not found" for a
    // cookie this list does not know; an empty cookie is ignored. While unloading, a callback
    // run here may throw to the caller.
    void remove_callback(storage::callback_cookie& cookie);

    // Removal by a released cookie: an unknown cookie is ignored and a throwing callback is
    // reported as an anomaly.
    void remove(storage::callback_cookie& cookie) noexcept override;

    // Runs every pending callback, highest priority first, outside the lock; an exception from
    // a callback stops the run and passes on (the callbacks after it stay pending).
    void run_all();

    // The same for process exit: a throwing callback is reported as an anomaly and the run goes on.
    void run_all_reporting_failures() noexcept;

    void mark_unloading() noexcept { unloading_.store(true); }

private:
    struct record {
        std::function<void()> callback;
        uint32_t value;
        int32_t id;
        int32_t priority;
    };

    // Takes the cookie's callback out (or, while unloading, runs the pending ones up to it);
    // false when the cookie's id is in neither list.
    bool take_out(storage::callback_cookie& cookie);

    // Runs the first pending callback; returns its id, or 0 when none was pending.
    int32_t run_first();

    threading::critical_section lock_;
    std::atomic<int32_t> last_id_{0};
    std::list<record> pending_;
    std::list<record> finished_;
    std::atomic<bool> unloading_{false};
};

} // namespace zel::mi
