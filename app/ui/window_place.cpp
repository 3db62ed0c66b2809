/*
 * Sizes a window and finds the client area to lay its page out in, both for a window on screen and
 * for a minimised one. While it is minimised, size_window writes to the restored placement and
 * page_client_rect reads the same placement back, so size the window first and lay out its
 * controls after.
 */
#include "app/ui/window_place.h"

#include <algorithm>

namespace zel::app {

namespace {

RECT work_area_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // For a minimised window the monitor of its restored place.
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        // Without monitor data the whole primary screen stands in for the work area.
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return monitor.rcWork;
}

RECT resized(RECT place, int width, int height) {
    place.right = place.left + width;
    place.bottom = place.top + height;
    return place;
}

// GetWindowPlacement needs length set beforehand. On false the placement holds nothing to use, and
// both callers go on as for a window that is not minimised.
bool restored_placement(HWND window, WINDOWPLACEMENT& placement) {
    placement = WINDOWPLACEMENT{};
    placement.length = sizeof(placement);
    return GetWindowPlacement(window, &placement) != FALSE;
}

} // namespace

RECT kept_inside(const RECT& place, const RECT& area) {
    const LONG width = place.right - place.left;
    const LONG height = place.bottom - place.top;
    // The outer max wins when the window is larger than the area. With an area from y 0 to 600, a
    // window 430 high at top 200 moves up to 170; one 700 high would get -100 and is held at 0.
    const LONG left = std::max(area.left, std::min(place.left, area.right - width));
    const LONG top = std::max(area.top, std::min(place.top, area.bottom - height));
    return {left, top, left + width, top + height};
}

void size_window(HWND window, int width, int height) {
    const RECT work = work_area_of(window);
    WINDOWPLACEMENT placement;
    if (IsIconic(window) && restored_placement(window, placement)) {
        // The restored place is in work-area coordinates: the area's top left corner is (0, 0).
        const RECT area{0, 0, work.right - work.left, work.bottom - work.top};
        placement.rcNormalPosition = kept_inside(resized(placement.rcNormalPosition, width, height), area);
        // Stays minimised, and takes nothing from the window the user is in.
        placement.showCmd = SW_SHOWMINNOACTIVE;
        SetWindowPlacement(window, &placement);
        return;
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    const RECT place = kept_inside(resized(frame, width, height), work);
    SetWindowPos(window, nullptr, place.left, place.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT page_client_rect(HWND window) {
    RECT client{};
    WINDOWPLACEMENT placement;
    if (!IsIconic(window) || !restored_placement(window, placement)) {
        GetClientRect(window, &client);
        return client;
    }
    // The restored frame less what the window's style draws around its client area.
    RECT frame{};
    // Grown from an empty rectangle, so frame's size is just the borders and caption. If they add
    // 16 by 39, a restored 460 by 430 window has a client area of 444 by 391.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & ~DWORD{WS_MINIMIZE}, FALSE,
                       static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
    const RECT& normal = placement.rcNormalPosition;
    client.right = std::max<LONG>(0, (normal.right - normal.left) - (frame.right - frame.left));
    client.bottom = std::max<LONG>(0, (normal.bottom - normal.top) - (frame.bottom - frame.top));
    return client;
}

} // namespace zel::app
