// caption_marks.h: the window's own caption: the minimise and close marks near the top right,
// and dragging the window by any other place.
//
// The window has no system caption. A mark under the pointer is hot (painted in another
// colour); releasing the button over the close mark ends the window, over the minimise mark
// minimises it. Pressing anywhere else and moving drags the window, as a caption would.
#pragma once
#include "app/ui/main_window.h"

#include <optional>
#include <windows.h>

namespace zel::app {

// The marks' hot rectangles for a client width.
RECT close_mark_rect(int client_width);
RECT minimise_mark_rect(int client_width);

// Asks for WM_MOUSELEAVE once the pointer leaves the window.
void track_mouse_leave(HWND window);

// The pointer's messages (move, press, release, leave); none for the others.
std::optional<LRESULT> caption_message(App& state, UINT message, WPARAM wparam, LPARAM lparam);

} // namespace zel::app
