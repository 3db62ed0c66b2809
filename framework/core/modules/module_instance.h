// module_instance.h: the one object of a module implementation, and its acquire function.
//
// A module_instance builds its module object, owns it through a shared reference and registers
// it with the module lifetime registry. It lives in a lifetime object at the module's own
// at-exit priority, so the module comes up on first use and goes at exit, before the modules it
// depends on. A module whose construction throws is freed (through module_base_ptr) and the
// exception reaches the caller, and every later caller, through the lifetime object.
//
//   std::shared_ptr<tasks_core_module> get_tasks_module() {
//       return zel::mi::acquire_module_instance<tasks_module_impl, 201004>();
//   }
#pragma once
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/core/modules/module_lifetime.h"

#include <cstdint>
#include <memory>

namespace zel::mi {

// Deletes a module or exported object through the virtual destructor of its exportable base.
struct delete_through_exportable {
    template <class Object>
    void operator()(Object* object) const noexcept {
        delete static_cast<IExportable*>(object);
    }
};

// Owner of a module object while its instance builds it.
template <class M>
using module_base_ptr = std::unique_ptr<M, delete_through_exportable>;

template <class M>
class module_instance {
public:
    module_instance() {
        const std::shared_ptr<IModuleLifetime> registry = GetModuleLifetimeObject();
        module_base_ptr<M> created(new M);
        module_ = std::shared_ptr<M>(std::move(created));
        registry->register_module(module_.get());
    }

    ~module_instance() {
        if (module_.use_count() != 1) {
            report_still_held();
        }
    }

    module_instance(const module_instance&) = delete;
    module_instance& operator=(const module_instance&) = delete;

    const std::shared_ptr<M>& module() const noexcept { return module_; }

private:
    // Raised and caught at once: visible to a debugger that stops on thrown exceptions.
    static void report_still_held() noexcept {
        try {
            throw exceptions::fatal("Module being destroyed is still held somewhere else");
        } catch (const exceptions::fatal&) {
        }
    }

    std::shared_ptr<M> module_;
};

// The acquire function of module implementation M: its module instance, created on first use
// and destroyed by the at-exit action of priority `Priority`.
template <class M, uint32_t Priority>
std::shared_ptr<M> acquire_module_instance() {
    static constinit lifetime::lifetime_object<module_instance<M>, Priority> instance;
    return instance.access().module();
}

} // namespace zel::mi
