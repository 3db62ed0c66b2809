// wait_registrations.cpp: registered waits and the check-word slot (see wait_registrations.h).
#include "framework/tasks/waits/wait_registrations.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/tasks/sync/global_lock.h"

#include <atomic>

namespace zel::tasklib {

namespace {

// Lists the thread-pool wait handles still registered and keeps one swappable service pointer,
// each in a process-wide holder. A handle goes in through add and out through remove under one
// lock, and whatever is left at destruction is reported.
std::atomic<int32_t> reused_handle_reported{0};

} // namespace

wait_registrations::~wait_registrations() {
    // Reads the set without the lock, so no thread may still be calling add or remove.
    if (!handles_.empty()) {
        main::report_anomaly("A few RegisterWaitForSingleObject handles unregistered");
    }
}

void wait_registrations::add(HANDLE wait_handle) {
    const sync::critical_section_lock guard(lock_);
    // The insert runs first, so only a duplicate reaches the exchange, and only the first
    // duplicate gets 0 back and reports.
    if (!handles_.insert(wait_handle).second && reused_handle_reported.exchange(1) == 0) {
        main::report_anomaly("RegisterWaitForSingleObject handle is already used");
    }
}

bool wait_registrations::remove(HANDLE wait_handle) {
    const sync::critical_section_lock guard(lock_);
    // When two threads remove the same handle, one gets true.
    return handles_.erase(wait_handle) != 0;
}

wait_registrations& the_wait_registrations() {
    static constinit lifetime::lifetime_object<wait_registrations, wait_registrations_priority> holder;
    return holder.access();
}

std::shared_ptr<wait_check_word_service_ifc> wait_unregister_slot::get() const {
    return copy_under_global_lock(service_);
}

void wait_unregister_slot::set(std::shared_ptr<wait_check_word_service_ifc> service) {
    // The local keeps the old service alive until the exchange has returned.
    const std::shared_ptr<wait_check_word_service_ifc> previous = exchange_under_global_lock(service_, std::move(service));
}

wait_unregister_slot& the_wait_unregister_slot() {
    static constinit lifetime::lifetime_object<wait_unregister_slot, wait_unregister_slot_priority> holder;
    return holder.access();
}

} // namespace zel::tasklib
