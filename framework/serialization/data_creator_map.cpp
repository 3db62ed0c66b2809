// data_creator_map.cpp: creators by type name (see data_creator_map.h).
#include "framework/serialization/data_creator_map.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"
#include "framework/tasks/sync/create_event.h"

#include <mutex>
#include <shared_mutex>

namespace zel::serialization::impl {

// Keeps creators under their type names in registration order and lets an unregistration block
// until its creator is no longer leased. A lookup takes its lease while it holds the map's shared
// lock; removal takes the exclusive lock, so every lease on an entry is already counted when the
// entry leaves the map, and no new one can follow. The cookie then waits on the entry's event,
// which starts signalled because nothing is leased yet. A thread must drop its own lease before it
// releases the matching cookie, or that wait never ends.
UsageCounter::UsageCounter() : unused_(tasklib::detail::create_event(true, true)) {}

void UsageCounter::acquire() noexcept {
    const sync::critical_section_lock guard(lock_);
    // Only the edges of the count touch the event: with two leases it goes 0, 1 (reset), 2, 1, 0
    // (set). Count and event change under one lock, so a release cannot signal after a newer lease
    // has reset the event.
    if (leases_++ == 0) {
        ResetEvent(unused_.get());
    }
}

void UsageCounter::release() noexcept {
    const sync::critical_section_lock guard(lock_);
    if (--leases_ == 0) {
        SetEvent(unused_.get());
    }
}

void UsageCounter::wait_unused() const {
    WaitForSingleObject(unused_.get(), INFINITE);
}

use_creator::use_creator(std::shared_ptr<UsageCounter> counter, std::shared_ptr<const data_creator> creator)
    : counter_(std::move(counter)), creator_(std::move(creator)) {
    counter_->acquire();
}

use_creator::~use_creator() {
    counter_->release();
}

int32_t DataCreatorMap::registerCreator(const std::string& type_name, const data_creator& creator) {
    const std::unique_lock guard(lock_);
    const int32_t number = ++counter_;
    entries_[type_name].push_back(
        entry{number, std::make_shared<UsageCounter>(), std::make_shared<const data_creator>(creator)});
    return number;
}

std::shared_ptr<use_creator> DataCreatorMap::findCreator(const std::string& type_name) {
    const std::shared_lock guard(lock_);
    const auto found = entries_.find(type_name);
    // Unregistering the last entry leaves an empty list under the name, so finding the name is not
    // enough.
    if (found == entries_.end() || found->second.empty()) {
        return nullptr;
    }
    const entry& oldest = found->second.front();
    // Must stay under the shared lock: were the use counted later, an unregistration could slip
    // in, see no lease and return while this one was being made.
    return std::make_shared<use_creator>(oldest.counter, oldest.creator);
}

DataCreatorMap::entry DataCreatorMap::unregisterCreator(const std::string& type_name, int32_t number) {
    const std::unique_lock guard(lock_);
    const auto found = entries_.find(type_name);
    if (found == entries_.end()) {
        return {};
    }
    std::list<entry>& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->number == number) {
            // Moved out before the erase destroys the node; the caller needs the counter after the
            // lock is gone.
            entry removed = std::move(*it);
            list.erase(it);
            return removed;
        }
    }
    return {};
}

std::shared_ptr<tasklib::keep_registered> make_creator_cookie(const std::shared_ptr<DataCreatorMap>& map,
                                                             const std::string& type_name, int32_t number) {
    // The weak pointer lets the map die before its cookies; such a cookie then has nothing to
    // remove and does not wait.
    return tasklib::make_reg_cookie([weak = std::weak_ptr<DataCreatorMap>(map), type_name, number]() noexcept {
        static constexpr auto tag = log::make_tag("tasks");
        try {
            const std::shared_ptr<DataCreatorMap> alive = weak.lock();
            if (!alive) {
                return;
            }
            const DataCreatorMap::entry removed = alive->unregisterCreator(type_name, number);
            if (removed.counter) {
                removed.counter->wait_unused();
            }
        } catch (const std::exception& e) {
            log::WriteException(tag, e);
        }
    });
}

} // namespace zel::serialization::impl
