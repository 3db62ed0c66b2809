// window_keys.h: the keys of each page, and Escape in the form's boxes.
//
// A key that reaches the window clicks the button its page gives it: Enter the page's forward
// step (START before the checks, then Next; Generate; Cancel while a package is made; Finish),
// Backspace Back (Cancel while a package is made), Escape closes the window, except while a
// package is made, where it cancels it. While stopping only Escape does something. A disabled
// button is never pressed by a key. Escape in the e-mail and description boxes closes the window
// too; the ticket box keeps it. Tab at the window goes to its first control (tab_order.h). Only
// a fresh press counts: the repeats of a held key (Enter held through Generate, or the Enter or
// Escape that closed the Options dialog held on) press nothing.
#pragma once
#include "app/ui/main_window.h"

#include <windows.h>

namespace zel::app {

// True for a key message of a key that was down already: the keyboard's repeat of a held key.
bool is_key_repeat(LPARAM key_flags);

// WM_KEYDOWN of the main window, with its flags.
void on_window_key(App& state, WPARAM key, LPARAM key_flags);

// Escape in this edit box closes the box's parent.
void close_parent_on_escape(HWND edit);

} // namespace zel::app
