// performance_logger.h: the receiver of one performance record per run, and how runs find it.
//
// A performance logger (implemented outside this program) gets one record per run of every
// task and framework thread. The task library asks for the installed logger at the end of
// each run through the getter that the performance-logger storage installs; without a getter,
// or when it answers an empty reference, no record is built.
//
//   zel::tasklib::set_performance_logger_getter(&storage_get_logger);
//   if (auto logger = zel::tasklib::current_performance_logger()) { ... }
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/accounting/cpu_time.h"

#include <cstdint>
#include <memory>

#include <windows.h>

namespace zel::tasklib {

class performance_logger_ifc : public mi::versioned_interface<InterfaceBase, 4> {
public:
    // Called once by the storage when it is destroyed.
    virtual void on_storage_destroyed() = 0;
    // One run: kind of the runnable (0 unspecified, 1 thread, 2 task), its UTF-8 name, the
    // start as wall time and as performance-counter seconds, {elapsed, CPU} seconds, and the
    // four counter differences or null.
    virtual void record(int32_t kind, const char* name, const FILETIME& start_time, double start_seconds,
                        const cpu_seconds& seconds, const int64_t* counter_differences) = 0;
};

using performance_logger_getter = std::shared_ptr<performance_logger_ifc> (*)();

// Installs the getter (null: none); the storage of the performance logger calls it once.
void set_performance_logger_getter(performance_logger_getter getter) noexcept;

// The installed logger, or an empty reference. Its versions are checked once per process
// (zel::WrongIfcVersion when they differ).
std::shared_ptr<performance_logger_ifc> current_performance_logger();

} // namespace zel::tasklib
