/*
 * Computes the dots' colours and draws one frame of the ring with GDI+, which must have been
 * started before draw_spinner runs.
 */
#include "app/ui/paint/spinner.h"

#include "app/ui/paint/gdiplus_api.h"

#include <cmath>

namespace zel::app {

uint32_t spinner_dot_colour(int frame, int dot) {
    // The multiplication wraps on purpose: the step lives in the alpha byte only.
    return static_cast<uint32_t>((frame + dot) % spinner_frames) * 0x17000000u + 0x4600BEBEu;
}

int next_spinner_frame(int frame) {
    return (frame + 1) % spinner_frames;
}

void draw_spinner(HDC dc, const RECT& square, int frame) {
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const int width = square.right - square.left;
    const int height = square.bottom - square.top;
    // A square of 36 gives a radius of 13, so the dots, reaching 2 further, stay inside it.
    const double radius = (width < height ? width : height) / 2.0 - 5;
    const double centre_x = square.left + width / 2.0;
    const double centre_y = square.top + height / 2.0;
    constexpr double pi = 3.14159265358979323846;
    for (int dot = 0; dot < spinner_frames; ++dot) {
        const double angle = -2 * pi * dot / spinner_frames;
        Gdiplus::SolidBrush brush(Gdiplus::Color(spinner_dot_colour(frame, dot)));
        graphics.FillEllipse(&brush, static_cast<Gdiplus::REAL>(centre_x + radius * std::cos(angle) - 2),
                             static_cast<Gdiplus::REAL>(centre_y + radius * std::sin(angle) - 2), 4.0f, 4.0f);
    }
}

} // namespace zel::app
