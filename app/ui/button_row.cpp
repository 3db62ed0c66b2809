#include "app/ui/button_row.h"

#include "app/ui/paint/gdi_objects.h"
#include "app/ui/window_place.h"
#include "app/ui/window_text.h"

#include <commctrl.h>

namespace zel::app {

namespace {

constexpr int button_height = 25;
constexpr int gap = 10;

int ideal_width(HWND button) {
    SIZE ideal{};
    if (!SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) || ideal.cx == 0) {
        // Without the newer button control: the text's width and the border's.
        ideal.cx = text_width(button, window_text(button));
        ideal.cx += 2 * gap;
    }
    return ideal.cx < 50 ? 60 : ideal.cx + 10;
}

} // namespace

void place_buttons(HWND window, std::initializer_list<HWND> buttons) {
    const RECT client = page_client_rect(window);
    int right = client.right - gap;
    for (HWND button : buttons) {
        // The style, not IsWindowVisible: a silent run's window is never shown.
        if ((GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) == 0) {
            continue;
        }
        const int width = ideal_width(button);
        SetWindowPos(button, nullptr, right - width, client.bottom - 40, width, button_height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        right -= width + gap;
    }
}

} // namespace zel::app
