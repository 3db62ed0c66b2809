// wrong_ifc_version.h: the error of an implementation built against another interface version.
//
// Thrown by the version checks (interface_versions.h) when a module or exported object reports
// a version other than the one its user was built for. The text names the checking module,
// the interface with the expected version, and the implementing module and class with the
// version found; type names read "class zel::...", module lines give the file path.
//
//   throw zel::WrongIfcVersion(typeid(tasks_core_module), 6, module.interface_version(),
//                              typeid(module), module.module_marker());
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>

namespace zel {

class WrongIfcVersion : public std::exception {
public:
    // `implementation_marker` is an address inside the implementing module; null names the
    // checking module.
    WrongIfcVersion(const std::type_info& interface_type, int32_t expected, int32_t found,
                    const std::type_info& implementation_type, const void* implementation_marker);

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace zel
