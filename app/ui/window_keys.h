// window_keys.h: the keys of each page, and Escape in the form's boxes.
//
// A key that reaches the window clicks the button its page gives it: Enter the page's forward
// step (START before the checks, then Next; Generate; Cancel while a package is made; Finish),
// Backspace Back (Cancel while a package is made), Escape closes the window, except while a
// package is made, where it cancels it. While stopping only Escape does something. A disabled
// button is never pressed by a key. Escape in the e-mail and description boxes closes the window
// too; the ticket box keeps it. Tab at the window goes to its first control (tab_order.h). Only
// a key meant for the page shown takes its step (page_sight.h): the repeats of a held key (Enter
// held through Generate, or the Enter or Escape that closed the Options dialog held on), and a
// press made before the page had been seen for the double-click time (a second Enter right after
// the one that pressed Generate), press nothing. Every change of page counts so, except between
// pages whose keys do the same: generating and uploading, and the two result pages; and so does
// the end of every dialog shown over the window (Options, a message box): an Enter right after the
// one that pressed the dialog's OK presses nothing on the page.
#pragma once
#include "app/ui/main_window.h"
#include "app/ui/page_sight.h"

#include <functional>

#include <windows.h>

namespace zel::app {

// The window has laid out its page (layout_page): a new page for the keys when it is one.
void note_page_shown(App& state);

// The window has painted its page, from this tick count on (WM_PAINT).
void note_page_painted(App& state, DWORD painted_at);

// Shows a dialog over the window (modal: it returns once the dialog has closed) and counts its end
// as a change of what the user sees. Every dialog the window shows goes through here.
INT_PTR show_over_window(App& state, const std::function<INT_PTR()>& dialog);

// Whether a key message with these flags, pressed at key_time (GetMessageTime), takes the step of
// the page shown.
bool key_counts(const App& state, LPARAM key_flags, DWORD key_time);

// WM_KEYDOWN of the main window, with its flags and its time (GetMessageTime).
void on_window_key(App& state, WPARAM key, LPARAM key_flags, DWORD key_time);

// Escape in this edit box closes the box's parent.
void close_parent_on_escape(HWND edit);

} // namespace zel::app
