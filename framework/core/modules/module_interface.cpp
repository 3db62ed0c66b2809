// module_interface.cpp: the parts of module handles that do not depend on the interface.
#include "framework/core/modules/module_interface.h"

#include "framework/hashing/processor/seh_guard.h"

namespace zel::mi {

namespace {

// load_dll_imports tells a fault from a normal return by comparing with imports_faulted, so the
// two values must differ.
constexpr int32_t imports_resolved = 0;
constexpr int32_t imports_faulted = 1;

int32_t resolve_imports(void* argument) {
    auto* import = static_cast<module_import_base*>(argument);
    if (import->file_name != nullptr) {
        import->imports_loaded = false;
    }
    return imports_resolved;
}

} // namespace

// Nothing escapes from here: a failure is stored in load_failure. make_import then skips the
// registry's load, leaving the module reference empty, and acquire() rethrows the stored exception
// to each caller.
void load_dll_imports(module_import_base& import) noexcept {
    try {
        if (seh::call_catching_faults(&resolve_imports, &import, imports_faulted) == imports_faulted) {
            throw load_dll_imports_failed();
        }
    } catch (const std::exception&) {
        import.load_failure = std::current_exception();
    }
}

namespace detail {

void throw_module_destroyed(const char* message) {
    throw exceptions::error(message);
}

// ModuleLifetime::still_used answers false for every module, so with that registry this returns
// without throwing.
void refuse_unload_of_used_module(IModuleLifetime& registry, IModule* module) {
    if (registry.still_used(module)) {
        throw exceptions::fatal("Attempt to unload a module which is still used by another");
    }
}

} // namespace detail

} // namespace zel::mi
