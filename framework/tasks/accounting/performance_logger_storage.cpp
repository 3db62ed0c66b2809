// performance_logger_storage.cpp: the performance-logger storage module (see performance_logger_storage.h).
#include "framework/tasks/accounting/performance_logger_storage.h"

#include "framework/core/log/log_client.h"
#include "framework/core/modules/module_instance.h"
#include "framework/tasks/sync/global_lock.h"

#include <atomic>
#include <utility>

namespace zel::tasklib {

namespace performance_logger {

namespace {

constexpr log::tag storage_tag = log::make_tag("tasklib");

// What runs ask, through the module's handle.
std::shared_ptr<performance_logger_ifc> stored_logger() {
    return performance_logger_storage_interface::get()->get_logger();
}

// The storage that installed the getter. It removes the getter when it goes: a run that ends
// later (a worker that outlived the exit's budgets) then builds no record, instead of failing
// on a handle whose module is gone.
constinit std::atomic<const void*> getter_owner{nullptr};

} // namespace

performance_logger_storage_module_impl::performance_logger_storage_module_impl() {
    const void* none = nullptr;
    if (getter_owner.compare_exchange_strong(none, this)) {
        set_performance_logger_getter(&stored_logger);
    }
}

performance_logger_storage_module_impl::~performance_logger_storage_module_impl() {
    const void* self = this;
    if (getter_owner.compare_exchange_strong(self, nullptr)) {
        set_performance_logger_getter(nullptr);
    }
    try {
        log::make_log_line(log::level::debug, storage_tag)
            << "zel::tasklib::performance_logger::performance_logger_storage_module_impl::"
               "~performance_logger_storage_module_impl";
    } catch (...) {
    }
    try {
        if (const std::shared_ptr<performance_logger_ifc> logger = copy_under_global_lock(logger_)) {
            logger->on_storage_destroyed();
        }
    } catch (...) {
        // A logger that fails while the storage goes is let go all the same.
    }
}

void performance_logger_storage_module_impl::set_logger(std::shared_ptr<performance_logger_ifc> logger) {
    if (logger) {
        mi::check_own_version<performance_logger_ifc>(*logger);
    }
    // The old logger is released after leaving the lock: its destructor may do anything.
    const std::shared_ptr<performance_logger_ifc> previous = exchange_under_global_lock(logger_, std::move(logger));
}

std::shared_ptr<performance_logger_ifc> performance_logger_storage_module_impl::get_logger() {
    return copy_under_global_lock(logger_);
}

std::shared_ptr<performance_logger_storage_module> get_performance_logger_storage_module() {
    return mi::acquire_module_instance<performance_logger_storage_module_impl, performance_logger_storage_priority>();
}

} // namespace performance_logger

} // namespace zel::tasklib
