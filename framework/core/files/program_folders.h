// program_folders.h: the Program Files and Common Files folders of a platform view.
//
// A 32-bit process on 64-bit Windows has two of each: the native (x64) folders and the x86
// ones. The folder comes from the environment variable that names it for the process, or, when
// that variable does not exist, from the registry's record of it (the 64-bit registry view for
// the native folders under WOW64).
//
//   using zel::environment::platform;
//   std::wstring native = zel::files::get_program_files_directory(platform::x64);   // C:\Program Files
//   std::wstring x86 = zel::files::get_common_files_directory(platform::x86);
#pragma once
#include "framework/core/system/os_platform.h"

#include <string>

#include <windows.h>

namespace zel::files {

// Failures are zel::exceptions::error: "Unable to query registry for "Program Files" directory!"
// (resp. "... "Program Files\Common Files" directory!") with the registry read's code, or the
// environment read's error for any code but 203 (not found).
std::wstring get_program_files_directory(environment::platform view);
std::wstring get_common_files_directory(environment::platform view);

namespace detail {

// Where one folder of one view is recorded.
struct program_folder_source {
    const wchar_t* variable;        // environment variable
    const wchar_t* registry_value;  // under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion
    REGSAM registry_view;           // 0 or KEY_WOW64_64KEY
};

program_folder_source program_files_source(environment::platform view, environment::platform native,
                                           bool under_wow64);
program_folder_source common_files_source(environment::platform view, environment::platform native,
                                          bool under_wow64);

} // namespace detail

} // namespace zel::files
