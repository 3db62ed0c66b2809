/*
 * Gives a window without a system caption its hot marks, minimising, closing and dragging, all
 * from client-area mouse messages. caption_message unpacks the pointer and picks a handler; an
 * empty result leaves the message to the caller. The hot and pressed flags live in App, while the
 * mark rectangles are worked out anew from the current client width, so hit tests and repaints use
 * the same places.
 */
#include "app/ui/caption_marks.h"

namespace zel::app {

namespace {

int client_width(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client.right;
}

// A mark's letter reaches beyond its hot rectangle (the "_" lies below it): the repaint covers
// the letter's whole height.
void repaint(const App& state, const RECT& mark) {
    const RECT letter{mark.left, 0, mark.right, mark_letter_bottom};
    InvalidateRect(state.window, &letter, FALSE);
}

void set_hot(const App& state, bool& flag, bool hot, const RECT& mark) {
    // Repaints only on a change, otherwise every mouse move would invalidate the mark.
    if (flag != hot) {
        flag = hot;
        repaint(state, mark);
    }
}

void on_mouse_move(App& state, POINT pointer) {
    const int width = client_width(state.window);
    const RECT close = close_mark_rect(width);
    const RECT minimise = minimise_mark_rect(width);
    set_hot(state, state.close_hot, PtInRect(&close, pointer) != FALSE, close);
    set_hot(state, state.minimise_hot, PtInRect(&minimise, pointer) != FALSE, minimise);
    // One WM_MOUSELEAVE uses up the request, so each move renews it; without it a mark would stay
    // hot after the pointer has left.
    track_mouse_leave(state.window);
}

void on_button_down(App& state, POINT pointer) {
    const int width = client_width(state.window);
    for (const RECT& mark : {close_mark_rect(width), minimise_mark_rect(width)}) {
        if (PtInRect(&mark, pointer)) {
            state.pressed = true;
            repaint(state, mark);
        }
    }
    SetFocus(state.window);
    // Away from the marks the press starts the caption's move loop at once. The loop takes its
    // start from where the pointer is when it begins: begun on the first move instead, it lost
    // that move and the window lagged the pointer.
    if (!state.pressed) {
        POINT screen = pointer;
        ClientToScreen(state.window, &screen);
        // The system's move loop takes the capture itself, so any held here is let go first.
        // WM_NCLBUTTONDOWN carries screen coordinates, hence the conversion above.
        ReleaseCapture();
        PostMessageW(state.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
}

void on_button_up(App& state, POINT pointer) {
    state.pressed = false;
    const int width = client_width(state.window);
    const RECT close = close_mark_rect(width);
    const RECT minimise = minimise_mark_rect(width);
    if (PtInRect(&close, pointer)) {
        // WM_DESTROY has been handled by the time this returns, so nothing after it touches the
        // window or state.
        DestroyWindow(state.window);
    } else if (PtInRect(&minimise, pointer)) {
        // Cleared before minimising, so that the marks are not still hot when the window is
        // restored.
        state.close_hot = false;
        state.minimise_hot = false;
        repaint(state, minimise);
        SendMessageW(state.window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
}

void on_mouse_leave(App& state) {
    const int width = client_width(state.window);
    set_hot(state, state.close_hot, false, close_mark_rect(width));
    set_hot(state, state.minimise_hot, false, minimise_mark_rect(width));
}

} // namespace

RECT close_mark_rect(int width) {
    // At width 460 this spans 436 to 451 and the minimise mark 414 to 429, leaving 7 pixels
    // between them that belong to neither.
    return {width - 24, 9, width - 9, 21};
}

RECT minimise_mark_rect(int width) {
    return {width - 46, 9, width - 31, 21};
}

RECT caption_marks_area(int width) {
    return {minimise_mark_rect(width).left, 0, close_mark_rect(width).right, mark_letter_bottom};
}

void track_mouse_leave(HWND window) {
    // The 100 is a hover time, which TME_LEAVE alone does not use.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 100};
    TrackMouseEvent(&track);
}

std::optional<LRESULT> caption_message(App& state, UINT message, LPARAM lparam) {
    // The casts to short keep the sign: a low word of 0xFFFB is -5, left of the client area, not
    // 65531.
    const POINT pointer{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    switch (message) {
    case WM_MOUSEMOVE:
        on_mouse_move(state, pointer);
        return 0;
    case WM_LBUTTONDOWN:
        on_button_down(state, pointer);
        return 0;
    case WM_LBUTTONUP:
        on_button_up(state, pointer);
        return 0;
    case WM_MOUSELEAVE:
        on_mouse_leave(state);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return 0;
    default:
        return std::nullopt;
    }
}

} // namespace zel::app
