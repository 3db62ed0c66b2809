// performance_logger.cpp: finding the installed performance logger (see performance_logger.h).
#include "framework/tasks/accounting/performance_logger.h"

#include <atomic>

namespace zel::tasklib {

namespace {

// Holds the getter through which runs reach the installed logger, and checks the logger's
// interface versions before handing it out. Both variables are atomic, so a getter may be
// installed or removed while runs ask for it.
std::atomic<performance_logger_getter> installed_getter{nullptr};
std::atomic<bool> versions_checked{false};

} // namespace

void set_performance_logger_getter(performance_logger_getter getter) noexcept {
    installed_getter.store(getter);
}

std::shared_ptr<performance_logger_ifc> current_performance_logger() {
    const performance_logger_getter getter = installed_getter.load();
    if (getter == nullptr) {
        return {};
    }
    std::shared_ptr<performance_logger_ifc> logger = getter();
    if (logger && !versions_checked.load(std::memory_order_acquire)) {
        mi::check_exported_versions<performance_logger_ifc>(*logger);
        // Set only after the check has returned: if it throws, the next call checks again. Two
        // threads arriving together may both run the check.
        versions_checked.store(true, std::memory_order_release);
    }
    return logger;
}

} // namespace zel::tasklib
