// spinner.h: the spinner shown while work is under way (generating, uploading, running checks).
//
// 33 dots of 4 by 4 pixels on a circle inside a square; dot i sits at the angle -2*pi*i/33 and
// has the colour RGB(0, 190, 190) with an alpha stepping by 0x17 from 0x46 with (frame + i)
// mod 33, so each timer tick (the next frame) moves the light one dot along the circle. After
// 33 frames the picture is the first one again.
//
//   zel::app::draw_spinner(dc, square, frame);
#pragma once
#include <cstdint>
#include <windows.h>

namespace zel::app {

inline constexpr int spinner_frames = 33;

// The 32-bit ARGB colour of a dot in a frame.
uint32_t spinner_dot_colour(int frame, int dot);

int next_spinner_frame(int frame);

void draw_spinner(HDC dc, const RECT& square, int frame);

} // namespace zel::app
