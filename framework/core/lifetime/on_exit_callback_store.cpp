// on_exit_callback_store.cpp: the store of process-wide on-exit callbacks (see
// on_exit_callback_store.h).
#include "framework/core/lifetime/on_exit_callback_store.h"

#include "framework/core/lifetime/at_exit.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/module_reference.h"
#include "framework/core/lifetime/startup_values.h"

#include <algorithm>

namespace zel::storage::detail {

namespace {

// Published once and never destroyed: callbacks may be registered and released until the very
// end of the process.
constinit std::atomic<std::shared_ptr<on_exit_callback_store>*> published_store{nullptr};

} // namespace

std::shared_ptr<on_exit_callback_store> on_exit_callback_store::create() {
    std::shared_ptr<on_exit_callback_store> store(new on_exit_callback_store);
    store->self_ = store;
    return store;
}

callback_cookie on_exit_callback_store::add(std::function<void()> callable, const void* module_address,
                                            uint32_t priority) {
    const int32_t id = last_id_.fetch_add(1) + 1;
    std::list<record> added;
    added.push_back(record{std::move(callable), module_address, priority, id});
    {
        sync::critical_section_lock guard(lock_);
        // The first record whose priority is not above the new one: the new record goes before
        // it, so the list stays highest first and the newest leads among equals.
        const auto place = std::partition_point(pending_.begin(), pending_.end(),
                                                [priority](const record& r) { return r.priority > priority; });
        pending_.splice(place, added);
    }
    return callback_cookie(id, std::weak_ptr<callback_store>(std::shared_ptr<callback_store>(self_)));
}

void on_exit_callback_store::remove(callback_cookie& cookie) noexcept {
    const int32_t id = cookie.id();
    if (id == 0) {
        return;
    }
    std::list<record> removed; // destroyed after the lock is left
    {
        sync::critical_section_lock guard(lock_);
        const auto move_matching = [&](std::list<record>& from) {
            for (auto r = from.begin(); r != from.end();) {
                const auto current = r++;
                if (current->id == id) {
                    removed.splice(removed.end(), from, current);
                }
            }
        };
        move_matching(pending_);
        if (removed.empty()) {
            move_matching(finished_);
        }
    }
    cookie.clear();
}

void on_exit_callback_store::run() {
    for (;;) {
        record next;
        {
            sync::critical_section_lock guard(lock_);
            if (pending_.empty()) {
                return;
            }
            next = pending_.front();
            finished_.splice(finished_.end(), pending_, pending_.begin());
        }
        call(next);
    }
}

void on_exit_callback_store::call(record& callback) {
    const win::module_reference module(callback.module_address);
    if (!module) {
        throw exceptions::error("Provided module is invalid or already unloaded");
    }
    // Destroyed before the module reference goes: its code may live in that module.
    const std::function<void()> callable = std::move(callback.callable);
    callable();
}

size_t on_exit_callback_store::pending_count() const noexcept {
    sync::critical_section_lock guard(lock_);
    return pending_.size();
}

size_t on_exit_callback_store::finished_count() const noexcept {
    sync::critical_section_lock guard(lock_);
    return finished_.size();
}

std::shared_ptr<on_exit_callback_store> get_on_exit_callback_store() {
    if (main::start_tick() == 0) {
        return {}; // the executable's static initialisation has not run yet
    }
    std::shared_ptr<on_exit_callback_store>* published = published_store.load();
    if (published == nullptr) {
        auto* created = new std::shared_ptr<on_exit_callback_store>(on_exit_callback_store::create());
        if (published_store.compare_exchange_strong(published, created)) {
            published = created;
            main::impl::push_at_exit_action(&run_on_exit_callbacks);
        } else {
            delete created;
        }
    }
    return *published;
}

void run_on_exit_callbacks() {
    if (const std::shared_ptr<on_exit_callback_store> store = get_on_exit_callback_store()) {
        store->run();
    }
}

callback_cookie_holder_ifc* add_to_store(on_exit_callback_store& store, void (*callback)(void*), void* argument,
                                         const void* module_address, uint32_t priority) {
    callback_cookie cookie = store.add([callback, argument] { callback(argument); }, module_address, priority);
    return new callback_cookie_holder(std::move(cookie));
}

} // namespace zel::storage::detail
