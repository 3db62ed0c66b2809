/*
 * Makes room at the top of a dialog for a wrapped text. The text is measured in the dialog's font,
 * a hidden static control of that height is created, the other controls move down, the dialog
 * grows by the same amount and the note is shown last. Creation comes before any move, so a
 * failure leaves the layout untouched.
 */
#include "app/ui/dialog_note.h"

#include "app/ui/paint/gdi_objects.h"

#include <vector>

namespace zel::app {

namespace {

// In dialog units: the templates' margin, and the width of their widest control.
constexpr int margin_units = 7;
constexpr int width_units = 237;

BOOL CALLBACK add_child(HWND child, LPARAM children) {
    reinterpret_cast<std::vector<HWND>*>(children)->push_back(child);
    return TRUE;
}

void move_down(HWND dialog, HWND child, int by) {
    RECT place{};
    GetWindowRect(child, &place);
    // GetWindowRect gives screen coordinates, but SetWindowPos places a child relative to its
    // parent's client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(child, nullptr, place.left, place.top + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

bool add_dialog_note(HWND dialog, int id, const std::wstring& text) {
    RECT area{margin_units, margin_units, margin_units + width_units, 0};
    // Turns dialog units into pixels by the dialog's font, so the margins scale with it.
    MapDialogRect(dialog, &area);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    RECT measured{0, 0, area.right - area.left, 0};
    {
        const window_dc dc(dialog);
        const selected_object selected(dc.get(), font);
        // DT_CALCRECT draws nothing and sets measured.bottom to the wrapped height. DT_NOPREFIX
        // matches the control's SS_NOPREFIX, so "&" is measured as it is shown.
        DrawTextW(dc.get(), text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    }
    const HWND note = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | SS_LEFT | SS_NOPREFIX, area.left,
                                      area.top, area.right - area.left, measured.bottom, dialog,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (note == nullptr) {
        return false;
    }
    SendMessageW(note, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The note's height and a margin below it.
    const int shift = measured.bottom + area.top;
    std::vector<HWND> children;
    EnumChildWindows(dialog, add_child, reinterpret_cast<LPARAM>(&children));
    for (const HWND child : children) {
        if (child != note) {
            move_down(dialog, child, shift);
        }
    }
    RECT frame{};
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + shift,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(note, SW_SHOWNA);
    return true;
}

} // namespace zel::app
