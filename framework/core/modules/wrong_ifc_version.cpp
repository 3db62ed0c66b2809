// wrong_ifc_version.cpp: the text of zel::WrongIfcVersion.
#include "framework/core/modules/wrong_ifc_version.h"

#include "framework/core/modules/module_address.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace zel {

namespace {

// The readable name of a class: "class " and the demangled name with its namespaces.
std::string class_name(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return std::string("class ") + (status == 0 && demangled ? demangled.get() : type.name());
}

// The path of the module containing `address`; the executable's when no module contains it.
std::string path_of_module_at(const void* address) {
    return win32::module_file_path_a(win32::module_of_address(address));
}

// An address inside the module that runs the version checks.
const void* checking_module_marker() {
    return reinterpret_cast<const void*>(&class_name);
}

} // namespace

WrongIfcVersion::WrongIfcVersion(const std::type_info& interface_type, int32_t expected, int32_t found,
                                 const std::type_info& implementation_type, const void* implementation_marker) {
    const std::string checking_module = path_of_module_at(checking_module_marker());
    const std::string implementing_module =
        implementation_marker == nullptr ? checking_module : path_of_module_at(implementation_marker);
    message_ = "Wrong interface version implemented.\n";
    message_ += "Module: " + checking_module + "\n";
    message_ += ":\n";
    message_ += "\tInterface: " + class_name(interface_type) + "\n";
    message_ += "\tVersion: " + std::to_string(expected) + "\n";
    message_ += "Module: " + implementing_module + "\n";
    message_ += "\n";
    message_ += "\tImplementation: " + class_name(implementation_type) + "\n";
    message_ += "\tVersion: " + std::to_string(found);
}

} // namespace zel
