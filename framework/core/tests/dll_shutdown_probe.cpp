// dll_shutdown_probe.cpp: a test DLL that records what is_dll_shutdown_in_progress answers in
// its own loader notifications: "attach=<0|1>" when loaded and " exit=<0|1>" in the detach of
// process exit, appended to the file that ZEL_SHUTDOWN_REPORT names.
#include "framework/core/dll_shutdown.h"
#include "framework/core/handle.h"

#include <windows.h>

namespace {

void append_report(const char* text) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"ZEL_SHUTDOWN_REPORT", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const zel::win::unique_handle file(
        CreateFileW(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) {
        WriteFile(file.get(), text, lstrlenA(text), &written, nullptr);
    }
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
    const bool shutting_down = zel::environment::is_dll_shutdown_in_progress();
    if (reason == DLL_PROCESS_ATTACH) {
        append_report(shutting_down ? "attach=1" : "attach=0");
    } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        append_report(shutting_down ? " exit=1" : " exit=0");
    }
    return TRUE;
}
