// interface_versions.h: version probes of current module objects and exported objects.
//
// A current interface answers, before any of its own operations: the version of the
// version-check base (1), an address inside the implementing module, the version of its
// generation's base (2 for exported objects, 3 for module objects) and its own version. Each
// probe answers the number the implementation was built with; the client compares it with the
// number it was built with, once per process, and throws zel::WrongIfcVersion on a mismatch.
//
//   class tasks_core_module : public zel::mi::versioned_interface<zel::ModuleInterfaceBase, 6> { ... };
//   class IEventRouting : public zel::mi::versioned_interface<zel::InterfaceBase, 14> { ... };
//   zel::mi::check_module_versions<tasks_core_module>(*module);   // 1, 3, then 6
//   zel::mi::check_exported_versions<IEventRouting>(*routing);     // 1, 2, then 14
#pragma once
#include "framework/core/modules/module_bases.h"
#include "framework/core/modules/wrong_ifc_version.h"

#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace zel {

namespace mi::detail {

inline void marker_function_of_this_image() {}

// An address inside this image: the default module marker.
inline const void* this_image_marker() {
    return reinterpret_cast<const void*>(&marker_function_of_this_image);
}

} // namespace mi::detail

template <class Base>
class IVersionCheck : public virtual Base {
public:
    static constexpr int32_t expected_version = 1;

    virtual int32_t version_check_version() const { return expected_version; }
    // An address inside the module that implements the object.
    virtual const void* module_marker() const { return mi::detail::this_image_marker(); }
};

// Base of current exported interfaces.
class InterfaceBase : public IVersionCheck<mi::IExportable> {
public:
    static constexpr int32_t expected_version = 2;

    virtual int32_t interface_base_version() const { return expected_version; }
    virtual int32_t interface_version() const = 0;
};

// Base of current module interfaces.
class ModuleInterfaceBase : public IVersionCheck<mi::IModule> {
public:
    static constexpr int32_t expected_version = 3;

    virtual int32_t module_interface_base_version() const { return expected_version; }
    virtual int32_t interface_version() const = 0;
};

namespace mi {

// Gives an interface its own version: what implementations built with this header report and
// what clients built with it expect.
template <class Base, int32_t Version>
class versioned_interface : public Base {
public:
    static constexpr int32_t expected_version = Version;

    int32_t interface_version() const override { return Version; }
};

namespace detail {

// Throws WrongIfcVersion naming `interface_type` when `found` differs from `expected`.
void verify_version(const std::type_info& interface_type, int32_t expected, int32_t found,
                    const std::type_info& implementation_type, const void* implementation_marker);

} // namespace detail

// Version-check version 1, then module-interface-base version 3.
void check_interface_version(const ModuleInterfaceBase& module);

// Version-check version 1, then interface-base version 2.
void check_exportable_version(const InterfaceBase& object);

// The interface's own version against I::expected_version. I is always named, never deduced
// from the object (that would be the implementation's type).
template <class I>
void check_own_version(const std::type_identity_t<I>& object) {
    detail::verify_version(typeid(I), I::expected_version, object.interface_version(), typeid(object),
                           object.module_marker());
}

template <class I>
void check_module_versions(const std::type_identity_t<I>& module) {
    check_interface_version(module);
    check_own_version<I>(module);
}

template <class I>
void check_exported_versions(const std::type_identity_t<I>& object) {
    check_exportable_version(object);
    check_own_version<I>(object);
}

} // namespace mi

} // namespace zel
