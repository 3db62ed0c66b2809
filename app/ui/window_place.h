// window_place.h: the window's size and place: sized for its page also while minimised, and
// kept inside the work area of its monitor.
//
// A minimised window's client area reads empty, and SetWindowPos does not change the size it is
// restored to: a page that changed while the window was minimised (the package ended meanwhile)
// would come back at the old page's height with its controls laid out for no room at all. So the
// size of a minimised window goes into its restored placement, and the page's controls are placed
// for the restored window's client area.
//
// The window opens a third of the way into the screen and grows downward for the form: on a small
// screen (800 by 600, 640 by 480) its buttons, or its close mark, would lie off the screen. Every
// size it takes keeps it inside the work area, moved up or left as far as needed (a window larger
// than the area keeps to its top left corner).
//
//   zel::app::size_window(window, 460, 430);
//   const RECT client = zel::app::page_client_rect(window);
#pragma once
#include <windows.h>

namespace zel::app {

// Gives the window this outer size (its restored size when minimised), inside the work area.
void size_window(HWND window, int width, int height);

// The client area the page is laid out for: the restored window's while minimised.
RECT page_client_rect(HWND window);

// The place moved, as little as it can be, to lie inside the area.
RECT kept_inside(const RECT& place, const RECT& area);

} // namespace zel::app
