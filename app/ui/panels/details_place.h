// details_place.h: where a status panel's details box is shown.
//
// The box's lower-left corner sits just inside the panel's upper-right corner. A box that would
// then run off the monitor's work area moves back inside it (left and up first, so that its
// start stays visible when it cannot fit at all). When it would cover the window's caption marks,
// it moves left until it clears them, as long as the work area leaves room there; a screen too
// narrow for that keeps the box where it was, over the marks, rather than off the screen.
//
//   RECT box = zel::app::details_place(corner, {400, 120}, monitor.rcWork, caption_marks);
#pragma once
#include <windows.h>

namespace zel::app {

// All rectangles and the corner in screen coordinates; the result has the box's size.
RECT details_place(POINT corner, SIZE box, const RECT& work_area, const RECT& keep_clear);

} // namespace zel::app
