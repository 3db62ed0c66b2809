// performance_logger_storage.h: the module that holds the process's one performance logger.
//
// Any module may install a performance logger (performance_logger.h) or read the installed
// one; task and thread runs find it here through the getter this module installs when it
// comes up. The module is reached through its handle
// (zel::tasklib::performance_logger::performance_logger_storage_interface, module_table.h),
// comes up on first use and goes at exit priority 201003, after the tasks module (201004).
// When it goes it removes its getter (runs that end later build no record), tells the
// installed logger once, then lets it go.
//
//   auto storage = zel::tasklib::performance_logger::performance_logger_storage_interface::get();
//   storage->set_logger(my_logger);   // zel::WrongIfcVersion unless it implements version 4
//   storage->set_logger(nullptr);     // removes it
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/core/modules/module_table.h"
#include "framework/tasks/accounting/performance_logger.h"

#include <cstdint>
#include <memory>

namespace zel::tasklib {

class performance_logger_storage_module : public mi::versioned_interface<ModuleInterfaceBase, 3> {
public:
    // Replaces the stored logger (empty: removes it); a logger of another interface version
    // is refused with zel::WrongIfcVersion and the stored one stays.
    virtual void set_logger(std::shared_ptr<performance_logger_ifc> logger) = 0;
    // The stored logger, or an empty reference.
    virtual std::shared_ptr<performance_logger_ifc> get_logger() = 0;
};

namespace performance_logger {

inline constexpr uint32_t performance_logger_storage_priority = 201003;

class performance_logger_storage_module_impl final : public performance_logger_storage_module {
public:
    // Installs the getter through which runs find the stored logger, unless another storage
    // has installed it and lives.
    performance_logger_storage_module_impl();
    // Removes the getter it installed, says goodbye in the log (debug, tag "tasklib") and
    // tells the stored logger.
    ~performance_logger_storage_module_impl() override;

    // performance_logger_storage_module
    void set_logger(std::shared_ptr<performance_logger_ifc> logger) override;
    std::shared_ptr<performance_logger_ifc> get_logger() override;

private:
    // Read and replaced under zel::tasklib::global_lock only.
    std::shared_ptr<performance_logger_ifc> logger_;
};

} // namespace performance_logger

} // namespace zel::tasklib
