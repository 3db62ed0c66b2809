// main_window.h: the tool's one window and the walk through its pages.
//
// Pages: 0 pre-check, 1 form, 2 generating, 3 uploading, 4 stopping, 5 finished, 6 failed. The
// buttons drive the walk; in silent mode the window stays hidden and clicks its own buttons:
// START, the pre-check's Next, Generate with the address of the command line, and Finish once
// the package result has been printed. A silent run ends with the package result as its exit
// code, or 87 after an invalid address: nobody is there to answer a message box.
//
// The package thread is never killed: Cancel and closing the window cancel the package (its
// collection included, collection_run.h), and the window waits for the thread's result (or, when
// closing, a bounded time) before the next package or the end of the program. A silent run
// closed from outside (WM_CLOSE, "taskkill /pid N") prints the cancelled result and ends with it.
//
//   HWND window = zel::app::create_main_window(instance, show);
//   ... message loop ...
//   int code = zel::app::finish_main_window();
#pragma once
#include "framework/tasks/threads/thread.h"

#include <memory>
#include <string>
#include <windows.h>

namespace zel::app {

enum class page : int { precheck = 0, form, generating, uploading, stopping, finished, failed };

struct App {
    HWND window = nullptr;
    HWND start = nullptr;
    HWND next = nullptr;
    HWND generate = nullptr;
    HWND cancel = nullptr;
    HWND back = nullptr;
    HWND finish = nullptr;
    HWND email = nullptr;
    HWND ticket = nullptr;
    HWND description = nullptr;
    page current = page::precheck;
    std::wstring result_text;
    std::wstring saved_description;
    std::shared_ptr<tasklib::thread> worker;  // the package thread, until it has ended
    int exit_code = 0;
};

// Registers "WindowsApp" and creates the window; null when either fails. Shown unless silent.
HWND create_main_window(HINSTANCE instance, int show);

// Waits a bounded time for a package thread still running after the window has gone; the
// program's exit code.
int finish_main_window();

// The process's window state (tests read it).
App& app();

} // namespace zel::app
