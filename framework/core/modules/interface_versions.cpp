// interface_versions.cpp: the version checks of module and exported objects.
#include "framework/core/modules/interface_versions.h"

namespace zel::mi {

namespace detail {

// Compares the version numbers an object reports through its virtual probes with the constants
// compiled in here, and throws WrongIfcVersion at the first difference. Both public checks ask the
// version-check base before the generation's base, so the second probe is called only after the
// first has matched. The interface's own version is left to check_own_version in the header.
void verify_version(const std::type_info& interface_type, int32_t expected, int32_t found,
                    const std::type_info& implementation_type, const void* implementation_marker) {
    // Only equality passes: with 3 expected, a found 4 throws just as a found 2 does.
    if (found != expected) {
        throw WrongIfcVersion(interface_type, expected, found, implementation_type, implementation_marker);
    }
}

} // namespace detail

void check_interface_version(const ModuleInterfaceBase& module) {
    using version_check = IVersionCheck<IModule>;
    // typeid of the reference yields the dynamic type, so an error names the implementing class.
    detail::verify_version(typeid(version_check), version_check::expected_version, module.version_check_version(),
                           typeid(module), module.module_marker());
    detail::verify_version(typeid(ModuleInterfaceBase), ModuleInterfaceBase::expected_version,
                           module.module_interface_base_version(), typeid(module), module.module_marker());
}

void check_exportable_version(const InterfaceBase& object) {
    using version_check = IVersionCheck<IExportable>;
    detail::verify_version(typeid(version_check), version_check::expected_version, object.version_check_version(),
                           typeid(object), object.module_marker());
    detail::verify_version(typeid(InterfaceBase), InterfaceBase::expected_version, object.interface_base_version(),
                           typeid(object), object.module_marker());
}

} // namespace zel::mi
