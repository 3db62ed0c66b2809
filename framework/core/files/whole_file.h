// whole_file.h: putting new whole content in place of a file, so that the file is at every
// instant its old whole content or its new whole content, whenever the process is ended.
//
//   if (const DWORD error = zel::files::replace_file_whole(path, bytes); error != ERROR_SUCCESS) log(error);
#pragma once
#include <string>
#include <string_view>

#include <windows.h>

namespace zel::files {

// ERROR_SUCCESS, or the Win32 code of the failure with the file untouched.
DWORD replace_file_whole(const std::wstring& path, std::string_view content);

} // namespace zel::files
