#include "app/ui/window_keys.h"

#include "app/ui/tab_order.h"

#include <commctrl.h>

namespace zel::app {

namespace {

constexpr UINT_PTR escape_subclass_id = 1;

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
        if (key_counts(app(), lparam, static_cast<DWORD>(GetMessageTime()))) {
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

// The page as the keys see it: pages on which every key does the same are one.
page key_page(page shown) {
    switch (shown) {
    case page::uploading:
        return page::generating;
    case page::failed:
        return page::finished;
    default:
        return shown;
    }
}

} // namespace

void note_page_shown(App& state) {
    page_shown(state.sight, static_cast<int>(key_page(state.current)));
}

void note_page_painted(App& state, DWORD painted_at) {
    page_painted(state.sight, painted_at);
}

INT_PTR show_over_window(App& state, const std::function<INT_PTR()>& dialog) {
    const INT_PTR result = dialog();
    view_changed(state.sight, GetTickCount());
    return result;
}

bool key_counts(const App& state, LPARAM key_flags, DWORD key_time) {
    // Read at each key: the user may change it while the tool runs.
    return key_meant_for_page(state.sight, key_flags, key_time, GetDoubleClickTime());
}

void on_window_key(App& state, WPARAM key, LPARAM key_flags, DWORD key_time) {
    if (is_key_repeat(key_flags)) {
        return;
    }
    // Tab takes no step of the page: it only moves the focus, as soon as the page has it.
    if (key == VK_TAB) {
        tab_from_window(state.window);
        return;
    }
    if (!key_counts(state, key_flags, key_time)) {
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
