// module_lifetime.cpp: the module lifetime registry and its process-wide instance.
#include "framework/core/modules/module_lifetime.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/module_destructions.h"
#include "framework/core/lifetime/shared_singleton.h"

namespace zel::mi {

ModuleLifetime::ModuleLifetime() : destructions_(std::make_shared<ModuleDestructions>()) {}

// The registry goes during the C runtime's exit, where nothing may throw.
ModuleLifetime::~ModuleLifetime() {
    destructions_->run_all_reporting_failures();
}

// The returned cookie is what remove_destruction_callback needs to take the callback out again.
storage::callback_cookie ModuleLifetime::add_destruction_callback(std::function<void()> callback, uint32_t value,
                                                                  int32_t priority) {
    return destructions_->add(std::move(callback), value, priority);
}

void ModuleLifetime::remove_destruction_callback(storage::callback_cookie& cookie) {
    destructions_->remove_callback(cookie);
}

void ModuleLifetime::register_module(IModule* module) {
    sync::critical_section_lock guard(lock_);
    // insert reports false in `second` when the pointer is already in the set, which then stays
    // unchanged.
    if (!modules_.insert(module).second) {
        // Unlocking first means the exception is built and thrown without holding lock_.
        guard.unlock();
        throw exceptions::fatal("Module is being registered for the second time");
    }
}

// Compares addresses only and never dereferences the pointer. Entries are not removed, so an
// address still counts as registered after its module is destroyed.
bool ModuleLifetime::is_registered(IModule* module) {
    sync::critical_section_lock guard(lock_);
    return modules_.count(module) != 0;
}

// Runs the factory without taking lock_, because bringing up a module can construct a
// module_instance, which calls register_module and takes lock_ itself. Whatever the factory throws
// reaches the caller.
std::shared_ptr<IModule> ModuleLifetime::load(std::function<std::shared_ptr<IModule>()> factory) {
    return factory();
}

bool ModuleLifetime::still_used(IModule*) {
    return false;
}

void ModuleLifetime::run_destruction_callbacks() {
    destructions_->run_all();
}

void ModuleLifetime::mark_unloading() {
    destructions_->mark_unloading();
}

// The action is destroyed without being called.
void ModuleLifetimeLib::add_unload_action(std::function<void()>) {}

namespace {

// constinit guarantees constant initialization, so static constructors in other source files can
// already use the registry.
constinit lifetime::shared_singleton<IModuleLifetime> process_registry;

} // namespace

std::shared_ptr<IModuleLifetime> GetModuleLifetimeObject() {
    return process_registry.get([] { return std::make_shared<ModuleLifetimeLib>(); });
}

} // namespace zel::mi
