// handle_paths.h: the paths of open handles and of the running executable.
//
//   std::wstring exe = zel::files::get_module_path();                 // C:\Program Files\x\x.exe
//   std::wstring final = zel::files::get_path_by_handle(file.get());  // \\?\C:\...\file.txt
#pragma once
#include <string>

#include <windows.h>

namespace zel::files {

// The drive-letter path of the running executable, from the name of its mapped image. Throws
// zel::exceptions::error "Unable to retrieve the path of the module!" with the last error, or
// the NT path conversion's error (nt_paths.h).
std::wstring get_module_path();

// The final path of an open file or directory in its normalized drive-letter form
// ("\\?\C:\..."). Throws zel::exceptions::error "Unable to get file path!" with the last error.
std::wstring get_path_by_handle(HANDLE handle);

} // namespace zel::files
