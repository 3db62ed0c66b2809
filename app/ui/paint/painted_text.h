// painted_text.h: a text the window paints itself, in the area it may take.
//
// A painted text has no control to clip or wrap it: drawn on one line without a width, a longer
// language's words run past the window's edge ("... i nie został wysła"). So every text the window
// paints has an area, is wrapped within the area's width and cut at its edges, and a layout that
// lets a text take more lines makes room for them (measured_text says how many it takes). Every
// page's texts go through draw_painted_text.
//
//   const painted_text note{text, {120, 350, 450, 370}, font};
//   if (measured_text(dc, note).bottom > note.area.bottom) { ... make room ... }
//   draw_painted_text(dc, note);
#pragma once
#include <string>
#include <windows.h>

namespace zel::app {

struct painted_text {
    std::wstring text;
    RECT area{};            // wrapped within its width, from its top; nothing drawn outside it
    HFONT font = nullptr;
    bool centred = false;   // centred vertically in the area
};

// The rectangle the text's lines take, from the area's top left, wrapped within its width; wider
// than the area only for a word that does not fit on a line of its own.
RECT measured_text(HDC dc, const painted_text& text);

// Draws the text in the device context's colours, wrapped within its area and cut at its edges.
void draw_painted_text(HDC dc, const painted_text& text);

} // namespace zel::app
