// program_folders.cpp: Program Files and Common Files of a view (see program_folders.h).
#include "framework/core/files/program_folders.h"

#include "framework/core/system/environment_variable.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/system/os_version.h"
#include "framework/core/registry/registry.h"
#include "framework/core/system/wow64_process.h"

namespace zel::files {

namespace {

using environment::platform;

// The names one folder goes by in each view.
struct folder_names {
    const wchar_t* variable;  // the process's own view
    // Also serves the native folder under WOW64, where the registry view and not the value's name
    // tells it from the x86 one.
    const wchar_t* registry_value;
    const wchar_t* native_variable_under_wow64;
    const wchar_t* x86_variable;
    const wchar_t* x86_registry_value;
    const wchar_t* arm_variable;
    const wchar_t* arm_registry_value;
};

// The registry spells "(arm)" for Program Files and "(Arm)" for Common Files.
constexpr folder_names program_files_names{
    L"ProgramFiles",      L"ProgramFilesDir",       L"ProgramW6432",          L"ProgramFiles(x86)",
    L"ProgramFilesDir (x86)", L"ProgramFiles(Arm)", L"ProgramFilesDir (arm)",
};
// The strings are matched to the members by position, and since every member has the same type, a
// swapped pair would still compile and name the wrong folder.
constexpr folder_names common_files_names{
    L"CommonProgramFiles",      L"CommonFilesDir",         L"CommonProgramW6432",   L"CommonProgramFiles(x86)",
    L"CommonFilesDir (x86)",    L"CommonProgramFiles(Arm)", L"CommonFilesDir (Arm)",
};

// Opened under HKEY_LOCAL_MACHINE. WOW64 redirects this path for a 32-bit process, so the same
// value name gives a different folder there unless the 64-bit view is asked for.
constexpr const wchar_t* current_version_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Picks the variable and registry value that name the folder of the asked view as seen from this
// process. A 32-bit process on x64 Windows asking for x64 Program Files gets ProgramW6432, then
// ProgramFilesDir with KEY_WOW64_64KEY; asking for x86 it gets ProgramFiles(x86), then
// "ProgramFilesDir (x86)" with no view flag.
detail::program_folder_source select(const folder_names& names, platform view, platform native, bool under_wow64) {
    const detail::program_folder_source own{names.variable, names.registry_value, 0};
    switch (view) {
    case platform::x64:
        return under_wow64 ? detail::program_folder_source{names.native_variable_under_wow64, names.registry_value,
                                                           KEY_WOW64_64KEY}
                           : own;
    case platform::x86:
        // On 32-bit Windows the plain names already mean the x86 folder, so the names with the
        // suffix are used only where x86 is not the native platform.
        return native == platform::x86 ? own
                                       : detail::program_folder_source{names.x86_variable, names.x86_registry_value, 0};
    case platform::arm:
        return native == platform::arm ? own
                                       : detail::program_folder_source{names.arm_variable, names.arm_registry_value, 0};
    default:
        return own;
    }
}

// Tries the environment first and the registry second; failure_text goes only into the error of
// the registry step.
std::wstring read_folder(const detail::program_folder_source& source, const char* failure_text) {
    try {
        return environment::get_environment_variable(source.variable);
    } catch (const exceptions::error& e) {
        // Only a variable that does not exist leads on to the registry. Another failure is
        // rethrown as it came, keeping its own code and text.
        if (e.code() != ERROR_ENVVAR_NOT_FOUND) {
            throw;
        }
    }
    std::wstring folder;
    if (!registry::get_string_value(HKEY_LOCAL_MACHINE, current_version_key, source.registry_value, folder,
                                    source.registry_view)) {
        // The code is the last error left by the registry read, so no other system call may come
        // between the two.
        throw exceptions::error(static_cast<int32_t>(GetLastError()), failure_text);
    }
    return folder;
}

} // namespace

namespace detail {

// Depends on its arguments alone, so the choice for a platform other than the running one can be
// had too.
program_folder_source program_files_source(platform view, platform native, bool under_wow64) {
    return select(program_files_names, view, native, under_wow64);
}

program_folder_source common_files_source(platform view, platform native, bool under_wow64) {
    return select(common_files_names, view, native, under_wow64);
}

} // namespace detail

std::wstring get_program_files_directory(platform view) {
    return read_folder(detail::program_files_source(view, environment::native_platform(),
                                                    environment::is_wow64_process()),
                       "Unable to query registry for \"Program Files\" directory!");
}

std::wstring get_common_files_directory(platform view) {
    return read_folder(detail::common_files_source(view, environment::native_platform(),
                                                   environment::is_wow64_process()),
                       "Unable to query registry for \"Program Files\\Common Files\" directory!");
}

} // namespace zel::files
