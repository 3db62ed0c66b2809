// monitor_handlers.h: the monitors of one routing object.
//
// A monitor is told about the traffic (every raise and every handler call of events, every
// request, every snowball). Each entry has its own lock, held shared by every running call of
// the monitor; removing the monitor (releasing its cookie) takes it exclusively unless the
// releasing thread is inside a call of that monitor, so after a release from outside no call
// of it runs any more. A raise works on a copy of the list taken at its start.
//
//   auto monitors = std::make_shared<MonitorHandlers<void(const std::string&)>>();
//   auto cookie = monitors->RegisterMonitor([](const std::string& path) { ... });
//   MonitorHandlers<void(const std::string&)>::call(monitors->copy(), "a.b");
#pragma once
#include "framework/core/log/log_client.h"
#include "framework/tasks/cancellation/cancellation_registration.h"
#include "framework/tasks/sync/recursive_shared_mutex.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace zel::event_routing {

namespace detail {
// Monitors must not disturb the traffic they watch: a failing call is logged and dropped.
void log_monitor_failure(const std::exception& e) noexcept;
} // namespace detail

template <class Signature>
class MonitorHandlers : public std::enable_shared_from_this<MonitorHandlers<Signature>> {
public:
    using function = std::function<Signature>;

    struct entry {
        std::shared_ptr<threading::recursive_shared_mutex> lock;
        std::shared_ptr<function> monitor;
    };

    struct entry_copy {
        std::shared_ptr<threading::recursive_shared_mutex> lock;
        std::weak_ptr<function> monitor;
    };

    using list_copy = std::vector<entry_copy>;

    std::shared_ptr<tasklib::keep_registered> RegisterMonitor(function monitor) {
        entry added{std::make_shared<threading::recursive_shared_mutex>(), std::make_shared<function>(std::move(monitor))};
        const std::weak_ptr<MonitorHandlers> self = this->shared_from_this();
        const function* key = added.monitor.get();
        auto cookie = tasklib::make_reg_cookie([self, key]() noexcept {
            if (const auto alive = self.lock()) {
                alive->remove(key);
            }
        });
        const std::unique_lock guard(lock_);
        entries_.push_back(std::move(added));
        return cookie;
    }

    list_copy copy() {
        const std::shared_lock guard(lock_);
        list_copy copied;
        copied.reserve(entries_.size());
        for (const entry& e : entries_) {
            copied.push_back(entry_copy{e.lock, e.monitor});
        }
        return copied;
    }

    // Calls every monitor of the copy that is still registered, in order.
    template <class... Arguments>
    static void call(const list_copy& monitors, const Arguments&... arguments) {
        for (const entry_copy& e : monitors) {
            try {
                const std::shared_lock running(*e.lock);
                if (const std::shared_ptr<function> monitor = e.monitor.lock()) {
                    (*monitor)(arguments...);
                }
            } catch (const std::exception& failure) {
                detail::log_monitor_failure(failure);
            }
        }
    }

private:
    void remove(const function* key) noexcept {
        try {
            entry removed;
            {
                const std::unique_lock guard(lock_);
                const auto found = std::find_if(entries_.begin(), entries_.end(),
                                                [key](const entry& e) { return e.monitor.get() == key; });
                if (found == entries_.end()) {
                    return;
                }
                removed = std::move(*found);
                *found = std::move(entries_.back());
                entries_.pop_back();
            }
            if (removed.lock->held_shared_by_this_thread()) {
                removed.monitor.reset();
                return;
            }
            const std::unique_lock calls_done(*removed.lock);
            removed.monitor.reset();
        } catch (const std::exception& e) {
            static constexpr auto tag = log::make_tag("tasks");
            log::WriteException(tag, e);
        }
    }

    threading::recursive_shared_mutex lock_;
    std::vector<entry> entries_;
};

} // namespace zel::event_routing
