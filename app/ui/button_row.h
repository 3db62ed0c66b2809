// button_row.h: the page's buttons in one row near the bottom edge.
//
// Each button shown is as wide as its text wants plus 10 pixels (60 when that is under 50) and
// the row runs from the right edge leftwards, 40 pixels above the bottom; hidden buttons take
// no place.
#pragma once
#include <initializer_list>
#include <windows.h>

namespace zel::app {

// buttons from the rightmost to the leftmost.
void place_buttons(HWND window, std::initializer_list<HWND> buttons);

} // namespace zel::app
