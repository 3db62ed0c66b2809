// caption_marks.h: the window's own caption: the minimise and close marks near the top right,
// and dragging the window by any other place.
//
// The window has no system caption. A mark under the pointer is hot (painted in another
// colour); releasing the button over the close mark ends the window, over the minimise mark
// minimises it. Pressing anywhere else and moving drags the window, as a caption would: the
// window follows the pointer's whole travel from the press.
#pragma once
#include "app/ui/main_window.h"

#include <optional>
#include <windows.h>

namespace zel::app {

// The marks' letters are painted this high from the window's top edge.
inline constexpr int mark_letter_height = 23;
// How far down a mark's letter reaches (the close mark's starts 2 pixels down).
inline constexpr int mark_letter_bottom = mark_letter_height + 3;

// The marks' hot rectangles for a client width.
RECT close_mark_rect(int client_width);
RECT minimise_mark_rect(int client_width);
// Both marks as painted, from the window's top edge down past their letters: what nothing shown
// over the window may cover, or the way to minimise or close it is hidden.
RECT caption_marks_area(int client_width);

// Asks for WM_MOUSELEAVE once the pointer leaves the window.
void track_mouse_leave(HWND window);

// The pointer's messages (move, press, release, leave); none for the others.
std::optional<LRESULT> caption_message(App& state, UINT message, LPARAM lparam);

} // namespace zel::app
