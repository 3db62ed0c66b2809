// module_lifetime.h: the module lifetime registry, shared by every module of the process.
//
// The registry knows every module object that came up (the set only grows), calls module
// factories for the module interfaces, and keeps an ordered list of destruction callbacks that
// run when the registry itself goes at process exit. GetModuleLifetimeObject creates it on
// first use; after the process's static clean-up it throws "Singleton already destroyed".
//
//   std::shared_ptr<zel::mi::IModuleLifetime> registry = zel::mi::GetModuleLifetimeObject();
//   registry->register_module(module.get());
//   std::shared_ptr<zel::mi::IModule> m = registry->load([] { return acquire_my_module(); });
#pragma once
#include "framework/core/lifetime/callback_store.h"
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/modules/module_bases.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace zel::mi {

class ModuleDestructions;

class IModuleLifetime {
public:
    virtual ~IModuleLifetime() = default;

    virtual storage::callback_cookie add_destruction_callback(std::function<void()> callback, uint32_t value,
                                                              int32_t priority) = 0;
    virtual void remove_destruction_callback(storage::callback_cookie& cookie) = 0;
    // Throws zel::exceptions::fatal "Module is being registered for the second time" for a
    // module already registered.
    virtual void register_module(IModule* module) = 0;
    virtual bool is_registered(IModule* module) = 0;
    // Calls the factory and returns its module; an empty factory throws std::bad_function_call.
    virtual std::shared_ptr<IModule> load(std::function<std::shared_ptr<IModule>()> factory) = 0;
    // Whether another module still depends on this one: never, while every module is linked
    // into the executable.
    virtual bool still_used(IModule* module) = 0;
    virtual void run_destruction_callbacks() = 0;
    virtual void mark_unloading() = 0;
};

class ModuleLifetime : public IModuleLifetime {
public:
    ModuleLifetime();
    // Runs the destruction callbacks.
    ~ModuleLifetime() override;

    storage::callback_cookie add_destruction_callback(std::function<void()> callback, uint32_t value,
                                                      int32_t priority) override;
    void remove_destruction_callback(storage::callback_cookie& cookie) override;
    void register_module(IModule* module) override;
    bool is_registered(IModule* module) override;
    std::shared_ptr<IModule> load(std::function<std::shared_ptr<IModule>()> factory) override;
    bool still_used(IModule* module) override;
    void run_destruction_callbacks() override;
    void mark_unloading() override;

private:
    std::shared_ptr<ModuleDestructions> destructions_;
    std::set<IModule*> modules_;
    threading::critical_section lock_;
};

// The registry of a process whose modules are all linked into one image: nothing is ever
// unloaded, so unload work handed to it is dropped.
class ModuleLifetimeLib final : public ModuleLifetime {
public:
    virtual void add_unload_action(std::function<void()> action);
};

std::shared_ptr<IModuleLifetime> GetModuleLifetimeObject();

} // namespace zel::mi
