// bin_serialization_module.h: the module that makes typed values by type name.
//
// Creators are registered per type name (several per name allowed: the oldest live one is
// used, the later ones wait until it is unregistered). A registration lives as long as its
// cookie; releasing the cookie unregisters the creator and waits until every value made
// through it is gone, so a creator never disappears under a live value. The module registers
// the creators of all built-in types when it comes up (at-exit priority 201005).
//
//   auto module = zel::serialization::get_bin_serialization_module();
//   std::shared_ptr<IDataHolder> holder = module->CreateData("int32");   // empty when unknown
//   auto cookie = module->RegisterCreator("my.type", [] { return std::make_shared<MyData>(); });
#pragma once
#include "framework/core/modules/module_table.h"
#include "framework/serialization/data_interfaces.h"
#include "framework/tasks/cancellation/cancellation_registration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

namespace zel::serialization {

inline constexpr uint32_t serialization_module_priority = 201005;

// Makes a new, empty value.
using data_creator = std::function<std::shared_ptr<IData>()>;

class IBinSerializationModule : public mi::versioned_interface<ModuleInterfaceBase, 2> {
public:
    // The at-exit priority of the module; an owner of values that must go first uses one more.
    virtual uint32_t LifetimePriority() const = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterCreator(const std::string& type_name,
                                                                      const data_creator& creator) = 0;
    // Empty when no creator is registered for the name or the creator gave nothing.
    virtual std::shared_ptr<IDataHolder> CreateData(const std::string& type_name) const = 0;
    // A holder of a value made elsewhere that keeps the module containing `module` loaded.
    virtual std::shared_ptr<IDataHolder> CreateData(const std::shared_ptr<IData>& value, HMODULE module) const = 0;
};

// The module, brought up on first use and version-checked once per process.
std::shared_ptr<IBinSerializationModule> get_bin_serialization_module();

} // namespace zel::serialization
