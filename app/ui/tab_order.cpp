#include "app/ui/tab_order.h"

#include "app/ui/first_page.h"
#include "app/ui/window_keys.h"

#include <commctrl.h>
#include <initializer_list>

namespace zel::app {

namespace {

constexpr UINT_PTR tab_subclass_id = 2;

bool shift_down() {
    return GetKeyState(VK_SHIFT) < 0;
}

void focus_next(HWND window, HWND from) {
    const HWND next = GetNextDlgTabItem(window, from, shift_down());
    if (next == nullptr) {
        return;
    }
    SetFocus(next);
    // As a dialog does: a box reached by Tab has its text selected, ready to be typed over.
    if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
        SendMessageW(next, EM_SETSEL, 0, -1);
    }
}

bool is_push_button(HWND control) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    const LONG kind = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return _wcsicmp(name, L"Button") == 0 && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
}

LRESULT CALLBACK tab_keys(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) noexcept {
    if (message == WM_KEYDOWN && wparam == VK_TAB) {
        focus_next(GetParent(control), control);
        return 0;
    }
    // Its character: neither typed into the description nor beeped at by a one-line box.
    if (message == WM_CHAR && wparam == L'\t') {
        return 0;
    }
    if (message == WM_KEYDOWN && is_push_button(control)) {
        if (wparam == VK_RETURN) {
            if (key_counts(app(), lparam, static_cast<DWORD>(GetMessageTime())) && IsWindowEnabled(control)) {
                PostMessageW(GetParent(control), WM_COMMAND, 0, reinterpret_cast<LPARAM>(control));
            }
            return 0;
        }
        if (wparam == VK_ESCAPE) {
            on_window_key(app(), wparam, lparam, static_cast<DWORD>(GetMessageTime()));
            return 0;
        }
    }
    return DefSubclassProc(control, message, wparam, lparam);
}

} // namespace

void keep_tab_order(App& state) {
    // Tab follows the order of the window's children, the first on top.
    HWND previous = HWND_TOP;
    for (HWND control : {state.email, state.ticket, state.description, state.page0->language_box, state.copy,
                         state.options, state.back, state.cancel, state.finish, state.generate, state.next,
                         state.start}) {
        SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowSubclass(control, tab_keys, tab_subclass_id, 0);
        previous = control;
    }
}

void tab_from_window(HWND window) {
    focus_next(window, nullptr);
}

} // namespace zel::app
