// module_bases.h: the bases of every module object and every object exported by a module.
//
// Exported objects cross module boundaries as shared references to abstract interfaces that
// derive (virtually) from IExportable; constructing one counts it as a live exported object and
// destroying it uncounts it (module_counters.h). Module objects derive from IModule as well,
// which counts live module objects; the last module object to go waits briefly for exported
// objects that other threads are still releasing.
//
// Interfaces of the older generation (no version probes) are implemented through Exportable<I>
// and Module<I>; current interfaces answer version questions (interface_versions.h).
//
//   class ILogger : public virtual zel::mi::IExportable { ... };
//   class Logger : public zel::mi::Exportable<ILogger> { ... };
//   class ISettingsModule : public virtual zel::mi::IModule { ... };
//   class SettingsModule : public zel::mi::Module<ISettingsModule> { ... };
#pragma once
#include "framework/core/modules/module_counters.h"

#include <type_traits>

namespace zel::mi {

// Root of every object handed out by shared reference across module boundaries.
class InterfaceObjectReference {
public:
    virtual ~InterfaceObjectReference() = default;
};

class IExportable : public InterfaceObjectReference {
public:
    IExportable();
    ~IExportable() override;
    IExportable(const IExportable&) = delete;
    IExportable& operator=(const IExportable&) = delete;

    virtual int exportable() const { return 1; }
};

namespace detail {

// A zero byte of this image: what IModule::module_byte points at.
inline char module_byte_of_this_image = 0;

} // namespace detail

class IModule : public virtual IExportable {
public:
    // An address that belongs to the module implementing the object.
    virtual const void* module_byte() const { return &detail::module_byte_of_this_image; }

protected:
    IModule() noexcept { module_lock_add(1, 0); }
    ~IModule() override { detail::process_counters().release_module(&detail::sleep_one_millisecond); }
};

// Implementation base of an older-generation exported interface I.
template <class I>
class Exportable : public I {
    static_assert(std::is_base_of_v<IExportable, I>, "an exported interface derives from IExportable");

protected:
    using I::I;
};

// Implementation base of an older-generation module interface I.
template <class I>
class Module : public I {
    static_assert(std::is_base_of_v<IModule, I>, "a module interface derives from IModule");

protected:
    using I::I;
};

} // namespace zel::mi
