// main_window.h: the tool's one window and the walk through its pages.
//
// Pages: 0 pre-check, 1 form, 2 generating, 3 uploading, 4 stopping, 5 finished, 6 failed. The
// buttons drive the walk; in silent mode the window stays hidden and clicks its own buttons:
// START, the pre-check's Next, Generate with the address of the command line, and Finish once
// the package result has been printed. A silent run ends with the package result as its exit
// code, or 87 after an invalid address: nobody is there to answer a message box. Every way out
// of a silent run prints one result text (the result page's, at the latest as the run ends), or
// ends with a code saying the text could not be written (0 becomes 29); whatever fails (the
// window, a step of the walk before a package, the package thread's start), the code is not 0.
// A step that fails before a package thread runs (START, the checks' end, Next, Generate) ends
// the walk, silent or not, on the result page of a package that could not be created (575); a
// step that fails once the package's result has come (showing it, Finish) ends it with that
// result. support.log, whose folder the window sets first, says why.
//
// The package thread is never killed: Cancel and closing the window cancel the package (its
// collection included, collection_run.h). The page waits for the thread's result a short time,
// then shows the cancel's result without it; a thread's later result other than cancelled
// replaces it while that page is shown. The end of the program waits a bounded time for the
// thread. Generate stays disabled until the thread has ended, also when it lingers after its
// result. A silent run closed from outside (WM_CLOSE, "taskkill /pid N") prints the cancelled
// result and ends with it.
//
//   HWND window = zel::app::create_main_window(instance, show);
//   ... message loop ...
//   int code = zel::app::finish_main_window();
#pragma once
#include "app/generation/package_thread.h"
#include "app/texts/ui_texts.h"
#include "app/ui/page_sight.h"

#include "framework/tasks/threads/thread.h"

#include <functional>
#include <memory>
#include <string>
#include <windows.h>

namespace zel::app {

enum class page : int { precheck = 0, form, generating, uploading, stopping, finished, failed };

struct first_page;

struct App {
    HWND window = nullptr;
    HWND start = nullptr;
    HWND next = nullptr;
    HWND generate = nullptr;
    HWND cancel = nullptr;
    HWND back = nullptr;
    HWND finish = nullptr;
    HWND options = nullptr;
    HWND copy = nullptr;
    HWND email = nullptr;
    HWND ticket = nullptr;
    HWND description = nullptr;
    HWND last_package_link = nullptr;  // "LastPackage": pages 1, 5 and 6, when the file exists
    HWND what_next_link = nullptr;     // pages 5 and 6
    std::wstring last_package_note;    // "was generated on ..." beside the form's last-package link
    RECT last_package_note_area{};     // ... where it is painted, wrapped, as many lines as it takes
    bool last_package_unsent = false;  // ... and says that package was not sent
    page current = page::precheck;
    page_sight sight;                   // when the keys' page was seen (window_keys.h)
    std::shared_ptr<first_page> page0;  // the panels, fonts and pictures (first_page.h)
    int spinner_frame = 0;              // the large spinner's, 0 to 32
    bool busy = false;                  // stopping: the wait cursor
    bool cancel_result_shown = false;   // shown before the package thread's own result came
    bool close_hot = false;             // the caption marks under the pointer, and pressed
    bool minimise_hot = false;
    bool pressed = false;
    bool name_on_clipboard = false;     // Copy handed a block to the clipboard
    std::wstring result_text;
    // The package this window made, as its result page offers it (link and Copy): taken with the
    // package thread's result, never from "LatestPackage", which another run may change or which
    // may not have taken the path. Empty when the result offers no package.
    std::wstring result_package;
    std::wstring saved_description;
    std::shared_ptr<tasklib::thread> worker;  // the package thread, until it has ended
    // How Generate starts the package thread (tests make it fail).
    std::function<std::shared_ptr<tasklib::thread>(HWND, package_form)> start_worker = start_package_thread;
    // Runs first for every message of the window (tests make the handling of one message fail).
    std::function<void(UINT message, WPARAM wparam, LPARAM lparam)> before_message;
    // How the result page words a result's text id (tests make it fail).
    std::function<std::wstring(unsigned text)> result_wording = ui_text;
    int exit_code = 0;
    bool result_given = false;  // a silent run has printed its result, or found it could not
};

// Registers "WindowsApp" and creates the window; shown unless silent. Null when either fails:
// then the exit code is the failure's (never 0), and a silent run has printed that the package
// could not be created.
HWND create_main_window(HINSTANCE instance, int show);

// Waits a bounded time for a package thread still running after the window has gone; the
// program's exit code. A silent run that has not printed its result prints it first.
int finish_main_window();

// Ends a run that failed outside the window's messages (before the window, or after it):
// support.log says what failed; a silent run, or one whose command line was not read, that has
// not printed its result prints it, "Support file could not be created" when it has no result
// page. The program's exit code: the result printed, else never 0 (575).
int end_run_after_failure(const char* failure, bool command_line_read) noexcept;

// The process's window state (tests read it).
App& app();

// The registered message that answers another process (a test's driver) what the painted page
// shows: wParam window_state_page gives the page, window_state_busy 1 while the wait cursor shows,
// window_state_unsent 1 while the form's note says its last package was not sent,
// window_state_keys 1 while a key pressed now would take the page's step (the page has been seen
// long enough).
inline constexpr wchar_t window_state_message_name[] = L"Caseloom.WindowState";
inline constexpr WPARAM window_state_page = 0;
inline constexpr WPARAM window_state_busy = 1;
inline constexpr WPARAM window_state_unsent = 2;
inline constexpr WPARAM window_state_keys = 3;
UINT window_state_message();

// Shows what the current page needs and sizes the window for it.
void lay_out_page(App& state);

} // namespace zel::app
