// module_interface.h: client handles of framework modules.
//
// A ModuleInterface instantiation is the client side of one module interface I: it brings the
// module up on first use (through the module's acquire function, called by the module lifetime
// registry), hands out shared references to it, checks once per process that a current module
// implements the interface version the client was built with, and tells whether the module is
// loaded. A handle object has no state; everything it uses is per instantiation: the module's
// import object (a lifetime object of priority 200999, below every module instance, so every
// module goes before its import object) and the version-checked flag. Every module is linked
// into the executable: the library named by the descriptor is never loaded, and unload does
// nothing.
//
//   using tasks_handle = zel::mi::ModuleInterface<tasks_core_module, &get_tasks_module,
//                                                 &zel::mi::GetModuleLifetimeObject, tasks_library_descriptor>;
//   std::shared_ptr<tasks_core_module> tasks = tasks_handle::get();
//   zel::LoadImmediately<log_handle> keep_log_up;   // loads when constructed
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/core/modules/module_errors.h"
#include "framework/core/modules/module_lifetime.h"

#include <atomic>
#include <exception>
#include <memory>
#include <type_traits>

namespace zel::mi {

// Descriptor of a module without a library file of its own.
struct EmptyLibraryDescriptor {
    static constexpr const char* file_name = nullptr;
};

class IModuleInterface {
public:
    virtual ~IModuleInterface() = default;
    // Brings the module up if needed; whether it is alive.
    virtual bool load() = 0;
    virtual bool is_loaded() = 0;
    virtual bool unload() = 0;
};

inline constexpr uint32_t module_import_priority = 200999;

// What a handle knows about its module's library.
struct module_import_base {
    explicit module_import_base(const char* library_file_name) noexcept : file_name(library_file_name) {}

    const char* file_name;
    // True only when the handle itself loaded the library; never, here.
    bool imports_loaded = false;
    // A failure to resolve the library's imports, kept for every later user.
    std::exception_ptr load_failure;
};

template <class I>
struct module_import : module_import_base {
    using module_import_base::module_import_base;

    std::weak_ptr<I> module;
};

// Resolves the imports of the import object's library. There are none to resolve while every
// module is linked into the executable; a structured exception there becomes
// load_dll_imports_failed, and any failure is kept as the import's load failure.
void load_dll_imports(module_import_base& import) noexcept;

namespace detail {

// The error of a handle whose module is gone: the descriptor's `destroyed_message`, or a
// generic text.
template <class Descriptor>
constexpr const char* destroyed_message() {
    if constexpr (requires { Descriptor::destroyed_message; }) {
        return Descriptor::destroyed_message;
    } else {
        return "Module already destroyed";
    }
}

[[noreturn]] void throw_module_destroyed(const char* message);

// What unload does with a library the handle loaded itself.
void refuse_unload_of_used_module(IModuleLifetime& registry, IModule* module);

} // namespace detail

template <class I, std::shared_ptr<I> (*Acquire)(), std::shared_ptr<IModuleLifetime> (*GetRegistry)(),
          class Descriptor>
class ModuleInterface : public IModuleInterface {
public:
    bool load() override {
        try {
            return !acquire().expired();
        } catch (const exceptions::delay_load_failed&) {
            return false;
        }
    }

    bool is_loaded() override {
        const module_import<I>* import = nullptr;
        try {
            import = &import_holder_.access(&make_import);
        } catch (const std::exception&) {
            return false;
        }
        return !import->module.expired();
    }

    // Always false: no library is ever loaded by a handle, so none is freed.
    bool unload() override {
        module_import<I>& import = import_holder_.access(&make_import);
        if (!import.imports_loaded) {
            return false;
        }
        if (const std::shared_ptr<I> module = import.module.lock()) {
            detail::refuse_unload_of_used_module(*GetRegistry(), module.get());
        }
        return false;
    }

    // The module (brought up on first use), version-checked once per process. Throws the
    // descriptor's "already destroyed" error after the module's at-exit teardown.
    static std::shared_ptr<I> get() {
        std::shared_ptr<I> module = acquire().lock();
        if (!module) {
            detail::throw_module_destroyed(detail::destroyed_message<Descriptor>());
        }
        if (!version_checked_.load(std::memory_order_relaxed)) {
            if constexpr (std::is_base_of_v<ModuleInterfaceBase, I>) {
                check_module_versions<I>(*module);
            }
            version_checked_.store(true, std::memory_order_relaxed);
        }
        return module;
    }

    // The module reference, which may have expired; rethrows a stored load failure when the
    // module is gone.
    static std::weak_ptr<I> acquire() {
        const module_import<I>& import = import_holder_.access(&make_import);
        if (import.module.expired() && import.load_failure) {
            std::rethrow_exception(import.load_failure);
        }
        return import.module;
    }

    // The module as a plain pointer, without a version check, for callers that rely on another
    // owner to keep it alive.
    static I* raw_get() { return acquire().lock().get(); }

private:
    static std::unique_ptr<module_import<I>> make_import() {
        auto import = std::make_unique<module_import<I>>(Descriptor::file_name);
        load_dll_imports(*import);
        if (!import->load_failure) {
            const std::shared_ptr<IModule> module =
                GetRegistry()->load([] { return std::shared_ptr<IModule>(Acquire()); });
            import->module = std::dynamic_pointer_cast<I>(module);
        }
        return import;
    }

    static constinit inline lifetime::lifetime_object<module_import<I>, module_import_priority> import_holder_;
    static inline std::atomic<bool> version_checked_{false};
};

} // namespace zel::mi

namespace zel {

// Load policy: the module comes up as soon as the handle is constructed.
template <class Handle>
class LoadImmediately : public Handle {
public:
    LoadImmediately() { Handle::load(); }
};

// Load policy: the module is used as a plain pointer while another owner keeps it loaded.
template <class Handle>
class RequireAlreadyLoaded : public Handle {
public:
    auto* operator->() const { return Handle::raw_get(); }
};

} // namespace zel
