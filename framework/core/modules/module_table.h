// module_table.h: the framework modules of this program and their client handles.
//
// For each module: its interface (declared and implemented with the module itself), the
// descriptor naming its library file, its acquire function (implemented with the module; the
// module instance's at-exit priority is noted beside it) and the handle type clients use. The
// handles of current modules check the interface's own version (noted beside the interface,
// declared with zel::mi::versioned_interface); the log, time and settings modules are of the
// older generation and are not checked.
//
//   std::shared_ptr<zel::tasklib::tasks_core_module> tasks = zel::tasklib::detail::tasks_module_interface::get();
#pragma once
#include "framework/core/modules/module_interface.h"

#include <memory>

namespace zel::tasklib {

class tasks_core_module;                  // interface version 6
class performance_logger_storage_module;  // interface version 3

namespace detail {

struct tasks_library_descriptor {
    static constexpr const char* file_name = "tasks_core.dll";
    static constexpr const char* destroyed_message = "Tasks module alredy destroyed";
};

std::shared_ptr<tasks_core_module> get_tasks_module();  // module instance at 201004

using tasks_module_interface =
    mi::ModuleInterface<tasks_core_module, &get_tasks_module, &mi::GetModuleLifetimeObject, tasks_library_descriptor>;

} // namespace detail

namespace performance_logger {

struct performance_logger_storage_library_descriptor {
    static constexpr const char* file_name = "tasks_core.dll";
    static constexpr const char* destroyed_message = "Task preformance logger storage module alredy destroyed";
};

std::shared_ptr<performance_logger_storage_module> get_performance_logger_storage_module();  // at 201003

using performance_logger_storage_interface =
    mi::ModuleInterface<performance_logger_storage_module, &get_performance_logger_storage_module,
                        &mi::GetModuleLifetimeObject, performance_logger_storage_library_descriptor>;

} // namespace performance_logger

} // namespace zel::tasklib

namespace zel::log::detail {

class ILogModule;  // older generation

std::shared_ptr<ILogModule> AcquireLogModule();  // module instance at 201000

using log_module_interface =
    mi::ModuleInterface<ILogModule, &AcquireLogModule, &mi::GetModuleLifetimeObject, mi::EmptyLibraryDescriptor>;

} // namespace zel::log::detail

namespace zel::ntp_time {

class INtpTimeModule;  // older generation

namespace detail {

struct NtpTimeLibraryDescriptor {
    static constexpr const char* file_name = "ntp_time.dll";
};

std::shared_ptr<INtpTimeModule> AcquireNtpTimeModule();  // module instance at 201013

using ntp_time_module_interface =
    mi::ModuleInterface<INtpTimeModule, &AcquireNtpTimeModule, &mi::GetModuleLifetimeObject, NtpTimeLibraryDescriptor>;

} // namespace detail

} // namespace zel::ntp_time

namespace zel::serialization {

class IBinSerializationModule;  // interface version 2
class IJsonConversionModule;    // interface version 3

namespace detail {

struct LibraryDescriptor {
    static constexpr const char* file_name = "serialization.dll";
};

namespace bin_ser {
std::shared_ptr<IBinSerializationModule> CreateBinSerializationModule();  // module instance at 201005
} // namespace bin_ser

namespace json_conv {
std::shared_ptr<IJsonConversionModule> CreateJsonConversionModule();  // module instance at 201005
} // namespace json_conv

using bin_serialization_module_interface =
    mi::ModuleInterface<IBinSerializationModule, &bin_ser::CreateBinSerializationModule, &mi::GetModuleLifetimeObject,
                        LibraryDescriptor>;
using json_conversion_module_interface =
    mi::ModuleInterface<IJsonConversionModule, &json_conv::CreateJsonConversionModule, &mi::GetModuleLifetimeObject,
                        LibraryDescriptor>;

} // namespace detail

} // namespace zel::serialization

namespace zel::event_routing {

// Interface version 16; its event, request and snowball routing objects 14, 10 and 4 (checked
// by the event-routing getter on its first success).
class IModule;

namespace detail {

struct LibraryDescriptor {
    static constexpr const char* file_name = "event_routing.dll";
};

std::shared_ptr<IModule> CreateModule();  // module instance at 201007

using event_routing_module_interface =
    mi::ModuleInterface<IModule, &CreateModule, &mi::GetModuleLifetimeObject, LibraryDescriptor>;

} // namespace detail

} // namespace zel::event_routing

namespace zel::settings {

class ISettingsModule;  // older generation

namespace detail {

struct PropertyLibraryDescriptor {
    static constexpr const char* file_name = "zelProperty.dll";
};

// The settings code names its own registry getter; it is the process's one registry.
using mi::GetModuleLifetimeObject;

std::shared_ptr<ISettingsModule> AcquireSettingsModule();  // module instance at 201010

using settings_module_interface =
    mi::ModuleInterface<ISettingsModule, &AcquireSettingsModule, &GetModuleLifetimeObject, PropertyLibraryDescriptor>;

} // namespace detail

} // namespace zel::settings
