// dll_shutdown_probe.cpp: a test DLL that records what is_dll_shutdown_in_progress answers in
// its own loader notifications: "attach=<0|1>" when loaded and " exit=<0|1>" in the detach of
// process exit, appended to the file that ZEL_SHUTDOWN_REPORT names.
#include "framework/core/lifetime/dll_shutdown.h"
#include "framework/core/tests/shutdown_report.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
    const bool shutting_down = zel::environment::is_dll_shutdown_in_progress();
    if (reason == DLL_PROCESS_ATTACH) {
        zel::test_support::append_shutdown_report(shutting_down ? "attach=1" : "attach=0");
    } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        zel::test_support::append_shutdown_report(shutting_down ? " exit=1" : " exit=0");
    }
    return TRUE;
}
