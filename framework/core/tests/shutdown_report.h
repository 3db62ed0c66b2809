// shutdown_report.h: lets a test DLL leave what it saw in its loader notifications for the
// test that loaded it, by appending text to the file that ZEL_SHUTDOWN_REPORT names. A file
// because, at process exit, nothing else of the process can be trusted to carry it out.
//
//   zel::test_support::append_shutdown_report(" exit=1");
#pragma once
#include "framework/core/handles/handle.h"

#include <string_view>

#include <windows.h>

namespace zel::test_support {

inline void append_shutdown_report(std::string_view text) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"ZEL_SHUTDOWN_REPORT", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const zel::win::unique_handle file(
        CreateFileW(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) {
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

} // namespace zel::test_support
