/*
 * Measures and draws wrapped text with one shared set of DrawTextW flags, so that the lines
 * counted by measured_text are the lines draw_painted_text draws.
 */
#include "app/ui/paint/painted_text.h"

#include "app/ui/paint/gdi_objects.h"

namespace zel::app {

namespace {

// Wrapped at word breaks; an '&' is drawn as itself, as on one line.
constexpr UINT text_format = DT_WORDBREAK | DT_NOPREFIX;

} // namespace

RECT measured_text(HDC dc, const painted_text& text) {
    const selected_object font(dc, text.font);
    RECT measured = text.area;
    DrawTextW(dc, text.text.c_str(), -1, &measured, text_format | DT_CALCRECT);
    return measured;
}

void draw_painted_text(HDC dc, const painted_text& text) {
    RECT area = text.area;
    // A text 20 high in an area 60 high starts 20 lower. One that fills or exceeds the area keeps
    // the area's top, so its first lines show and the rest is cut.
    if (text.centred) {
        const RECT measured = measured_text(dc, text);
        const int height = measured.bottom - measured.top;
        const int room = area.bottom - area.top;
        if (height < room) {
            area.top += (room - height) / 2;
            area.bottom = area.top + height;
        }
    }
    const selected_object font(dc, text.font);
    DrawTextW(dc, text.text.c_str(), -1, &area, text_format);
}

} // namespace zel::app
