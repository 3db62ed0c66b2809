// crashing_library.cpp: a library that crashes the program loading it, on a thread of its own,
// as a broken library beside a program can. Built as riched32.dll, which the tool loads as it
// starts, for the end-to-end run of a crash (silent_e2e.py): the crash comes once the tool's
// window exists (hidden in a silent run), while the run goes on.
#include "framework/core/handles/handle.h"

#include <cstdint>
#include <windows.h>

namespace {

DWORD WINAPI crash_once_the_window_exists(void*) {
    for (int i = 0; i < 600 && FindWindowW(L"WindowsApp", nullptr) == nullptr; ++i) {
        Sleep(100);
    }
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
    return 0;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        const zel::win::unique_handle thread(
            CreateThread(nullptr, 0, &crash_once_the_window_exists, nullptr, 0, nullptr));
    }
    return TRUE;
}
