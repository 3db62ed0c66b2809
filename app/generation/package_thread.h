// package_thread.h: the thread that makes one package for the window.
//
// It names the package, has it generated, submits it when sending is on ("AutoSend" 1 or
// "-ftp"; two attempts), records it as "LatestPackage" when the zip exists (as not sent unless it
// was: latest_package.h; not when the session's end has taken the package over:
// package_settling.h), and hands the result code to the window with package_done_message, the
// last thing it does. An
// exception of any type that stops the making of the package ends it as one that could not be
// created (575; 8 for want of memory), its zip deleted; one that stops a submission attempt is
// that attempt's failure (1359).
//
//   std::shared_ptr<zel::tasklib::thread> worker = zel::app::start_package_thread(window);
#pragma once
#include "framework/tasks/threads/thread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <windows.h>

namespace zel::app {

// wParam: the package result code (package_generation.h), lParam: unused.
inline constexpr UINT package_done_message = WM_USER + 1;
// Posted when the submission begins: the window shows its uploading page.
inline constexpr UINT package_uploading_message = WM_USER + 2;

// What the form says about the ticket, read when Generate starts the thread.
struct package_form {
    std::wstring email;
    std::wstring case_id;  // the ticket number the user typed; may be empty
};

// The folder packages and support.log go to, created when missing; the tool's own, and no other
// folder ever takes its place. A link in its place is removed as a link and the folder made anew.
// Where the folder cannot be had (a file holds its place, it cannot be made, or a link there
// cannot be removed as a link, a Unix link under Wine), nothing may be written: empty, and
// standard error says once that the package folder cannot be used.
std::wstring prepare_package_folder();

// The same in the given local application-data folder, for the brand.
std::wstring prepare_package_folder_in(const std::wstring& local_folder, int32_t brand);

// The whole package road on the calling thread; returns the result it posted to the window.
uint32_t package_worker_thread(HWND window, const package_form& form);

// Starts package_worker_thread on a framework thread of its own.
std::shared_ptr<tasklib::thread> start_package_thread(HWND window, package_form form);

// The window's result text for a package result: "uploaded" or "created" for a package made and
// sent or not, "created" in other words when it was not sent only because "Support.ini" could not
// tell whether to send it (PackageState::sending_taken_off); "upload failed" only for a package
// made (PackageState::made) whose submission failed, and "not created" for any other failure,
// whatever the code.
unsigned result_text_id(uint32_t result, bool made, bool sent, bool sending_taken_off);

} // namespace zel::app
