#include "app/ui/window_keys.h"

#include "app/ui/tab_order.h"

#include <commctrl.h>

namespace zel::app {

namespace {

constexpr UINT_PTR escape_subclass_id = 1;
// WM_KEYDOWN's previous key state: the key was down before this message.
constexpr LPARAM key_was_down = LPARAM{1} << 30;

void click(const App& state, HWND button) {
    PostMessageW(state.window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(button));
}

bool shown(HWND control) {
    // The style, not IsWindowVisible: a silent run's window is never shown.
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The button a key clicks on the current page; null for none.
HWND button_for(const App& state, WPARAM key) {
    const bool making = state.current == page::generating || state.current == page::uploading;
    const bool result = state.current == page::finished || state.current == page::failed;
    switch (key) {
    case VK_RETURN:
        if (state.current == page::precheck) {
            return shown(state.start) ? state.start : state.next;
        }
        return state.current == page::form ? state.generate : making ? state.cancel : result ? state.finish : nullptr;
    case VK_BACK:
        return state.current == page::form || result ? state.back : making ? state.cancel : nullptr;
    case VK_ESCAPE:
        return making ? state.cancel : nullptr;
    default:
        return nullptr;
    }
}

LRESULT CALLBACK escape_closes_parent(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR) noexcept {
    if (message == WM_KEYDOWN && wparam == VK_ESCAPE) {
        if (!is_key_repeat(lparam)) {
            PostMessageW(GetParent(edit), WM_CLOSE, 0, 0);
        }
        return 0;
    }
    // A multi-line box would otherwise take Escape as a dialog's and beep.
    if (message == WM_CHAR && wparam == VK_ESCAPE) {
        return 0;
    }
    return DefSubclassProc(edit, message, wparam, lparam);
}

} // namespace

bool is_key_repeat(LPARAM key_flags) {
    return (key_flags & key_was_down) != 0;
}

void on_window_key(App& state, WPARAM key, LPARAM key_flags) {
    if (is_key_repeat(key_flags)) {
        return;
    }
    if (key == VK_TAB) {
        tab_from_window(state.window);
        return;
    }
    if (HWND button = button_for(state, key)) {
        // A key presses a button as the mouse would: not while it is disabled (Next while the
        // checks run, Generate while a package thread lingers).
        if (IsWindowEnabled(button)) {
            click(state, button);
        }
    } else if (key == VK_ESCAPE && state.current != page::generating && state.current != page::uploading) {
        PostMessageW(state.window, WM_CLOSE, 0, 0);
    }
}

void close_parent_on_escape(HWND edit) {
    SetWindowSubclass(edit, escape_closes_parent, escape_subclass_id, 0);
}

} // namespace zel::app
