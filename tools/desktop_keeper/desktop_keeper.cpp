// desktop_keeper: keeps a Wine prefix's desktop for the tests, as a Windows machine's desktop is
// always there before a program starts.
//
// Wine starts its desktop process (explorer.exe /desktop) for the first window a program makes and
// waits only 10 s for it; where 32-bit code is emulated on a busy machine the start can take
// longer, and the window that asked is refused ("no driver could be loaded"; the program sees
// error 1400). Wine also ends the desktop process a second after its last other program has ended,
// so every run of a tool would start it again.
//
//   wine desktop_keeper.exe keep    asks for the desktop (which starts it), then stays one of its
//                                   programs until its standard input closes
//   wine desktop_keeper.exe probe   prints "ready" when a top-level window can be made; a program
//                                   refused once keeps Wine's null driver, so each try is a process
#include "framework/core/handles/basic_unique_handle.h"

#include <cstdio>
#include <string>

#include <windows.h>

namespace {

struct window_traits {
    using handle_type = HWND;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type window) noexcept { DestroyWindow(window); }
};

int keep() {
    GetDesktopWindow();
    // The keeper's standard input is a pipe its caller holds: it ends when the caller closes it
    // or ends itself.
    char byte = 0;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read == 1) {
    }
    return 0;
}

int probe() {
    const zel::win::basic_unique_handle<window_traits> window(CreateWindowExW(
        0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!window) {
        std::printf("refused %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::printf("ready\n");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"keep") {
        return keep();
    }
    if (command == L"probe") {
        return probe();
    }
    std::fprintf(stderr, "usage: desktop_keeper keep|probe\n");
    return 2;
}
