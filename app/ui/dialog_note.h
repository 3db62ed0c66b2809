// dialog_note.h: a note added above a dialog's own controls when it opens: text its template
// has no room for, wrapped within the dialog's width in the dialog's font. The dialog grows by the
// note's height and everything in it moves down, so nothing is covered.
//
//   zel::app::add_dialog_note(dialog, 1006, L"Not given in Support.ini, so taken as off: Minidumps.");
#pragma once
#include <string>

#include <windows.h>

namespace zel::app {

// A static control of the given id; false when it cannot be made (the dialog stays as it was).
bool add_dialog_note(HWND dialog, int id, const std::wstring& text);

} // namespace zel::app
