// precheck.h: the checks of the first page before the form opens.
//
// The checks of the installed product, its service and its compatibility are not made yet: the
// pre-check passes at once and moves the window on, as a passed check does.
#pragma once
#include <windows.h>

namespace zel::app {

// Clicks next (posted to window) once the checks have passed.
void start_precheck(HWND window, HWND next);

} // namespace zel::app
