// options_dialog_driver.cpp: the Options dialog answered through window messages (see
// options_dialog_driver.h).
#include "app/ui/tests/options_dialog_driver.h"

#include "app/ui/options_dialog.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace zel::app::test_support {

namespace {

std::wstring text_of(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::function<void(HWND)> answer_dialog;
std::vector<HWND> answered;

// The dialog or message box this thread shows that can take input (a dialog with a message box
// over it cannot) and was not answered yet.
BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770" && IsWindowEnabled(window) &&
        std::find(answered.begin(), answered.end(), window) == answered.end()) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK on_tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&found));
    // The timer runs in the dialog's own loop, so the dialog has been initialised.
    if (found != nullptr) {
        answered.push_back(found);
        answer_dialog(found);
    }
}

BOOL CALLBACK add_static_text(HWND control, LPARAM text) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    if (_wcsicmp(name, L"Static") == 0) {
        *reinterpret_cast<std::wstring*>(text) += text_of(control);
    }
    return TRUE;
}

BOOL CALLBACK add_control(HWND control, LPARAM controls) {
    reinterpret_cast<std::vector<HWND>*>(controls)->push_back(control);
    return TRUE;
}

RECT place_in(HWND dialog, HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

bool is_group_box(HWND control) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    return _wcsicmp(name, L"Button") == 0 && (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The four boxes of what a package holds, which lie inside the group box.
bool is_in_group(HWND control) {
    const int id = GetDlgCtrlID(control);
    return id != send_box_id && std::find(std::begin(option_box_ids), std::end(option_box_ids), id) !=
                                    std::end(option_box_ids);
}

bool may_share_room(HWND one, HWND other) {
    return (is_group_box(one) && is_in_group(other)) || (is_group_box(other) && is_in_group(one));
}

// Every control lies within the dialog's client area, and none overlaps another but the group box
// and the boxes it holds.
bool is_laid_out(HWND dialog) {
    std::vector<HWND> controls;
    EnumChildWindows(dialog, add_control, reinterpret_cast<LPARAM>(&controls));
    RECT client{};
    GetClientRect(dialog, &client);
    for (const HWND control : controls) {
        const RECT place = place_in(dialog, control);
        RECT inside{};
        if (!IntersectRect(&inside, &place, &client) || !EqualRect(&inside, &place)) {
            return false;
        }
        for (const HWND other : controls) {
            const RECT other_place = place_in(dialog, other);
            RECT shared{};
            if (other != control && !may_share_room(control, other) && IntersectRect(&shared, &place, &other_place)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

options_dialog_run run_options_dialog(int button, const std::function<void(HWND)>& change) {
    options_dialog_run run;
    answered.clear();
    answer_dialog = [&](HWND dialog) {
        if (answered.size() > 1) {
            std::wstring text;
            EnumChildWindows(dialog, add_static_text, reinterpret_cast<LPARAM>(&text));
            run.messages.push_back(text_of(dialog) + L"\n" + text);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return;
        }
        for (int id : option_box_ids) {
            run.ticked.push_back(IsDlgButtonChecked(dialog, id) == BST_CHECKED);
        }
        run.title = text_of(dialog);
        if (const HWND note = GetDlgItem(dialog, taken_off_note_id)) {
            run.note = text_of(note);
        }
        run.laid_out = is_laid_out(dialog);
        if (change) {
            change(dialog);
        }
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, on_tick);
    run.result = zel::app::open_options_dialog(nullptr);
    KillTimer(nullptr, timer);
    return run;
}

void clear_sending(HWND dialog) {
    CheckDlgButton(dialog, send_box_id, BST_UNCHECKED);
}

} // namespace zel::app::test_support
