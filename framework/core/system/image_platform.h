// image_platform.h: the processor platform a PE file (exe, dll, sys) is built for.
//
// Reads only the DOS header, the NT signature and the file header's machine field. Errors are
// zel::exceptions::error naming the file: the open, read and seek failures carry the last error;
// a file that is not a PE image (short, no "MZ", no "PE\0\0") carries 193 (ERROR_BAD_EXE_FORMAT);
// an unknown machine carries 1630 (image_machine_error).
//
//   using namespace zel::environment;
//   if (get_image_platform(L"C:\\Windows\\System32\\kernel32.dll") == platform::x64) ...
#pragma once
#include "framework/core/system/os_platform.h"

#include <string>

#include <windows.h>

namespace zel::environment {

platform get_image_platform(const std::wstring& path);

// The same from a file its caller opened for reading (another program's file as the door opened
// it: foreign_file.h), read at fixed offsets; the path names it in the errors.
platform get_image_platform(HANDLE file, const std::wstring& path);

} // namespace zel::environment
