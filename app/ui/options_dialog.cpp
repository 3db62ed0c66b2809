#include "app/ui/options_dialog.h"

#include "app/main/support_ini.h"
#include "app/texts/ui_texts.h"

#include "support/collection/log/support_log.h"

#include "framework/product/identity/product_info.h"

#include <exception>
#include <string>

namespace zel::app {

namespace {

struct option_box {
    int id;
    const wchar_t* key;
    int default_value;
};

// In the order OK writes them. "Fulldupms" is the key as older versions wrote it.
constexpr option_box option_boxes[] = {
    {1001, L"SystemInfo", 1}, {1002, L"SystemLog", 1}, {1003, L"Minidumps", 1},
    {1004, L"Fulldupms", 0},  {1005, L"AutoSend", 1},
};
constexpr int send_box_id = 1005;
constexpr int brand_reworded = 2;
const wchar_t* const dialog_resource = MAKEINTRESOURCEW(5);  // RT_DIALOG

void reword(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    SetWindowTextW(window, apply_brand_substitution(text).c_str());
}

void on_init(HWND dialog) {
    for (const option_box& box : option_boxes) {
        CheckDlgButton(dialog, box.id, read_support_int(box.key, box.default_value) != 0 ? BST_CHECKED : BST_UNCHECKED);
    }
    if (product::get_product_info().brand == brand_reworded) {
        reword(dialog);
        reword(GetDlgItem(dialog, send_box_id));
    }
    InvalidateRect(dialog, nullptr, TRUE);
}

void on_ok(HWND dialog) {
    for (const option_box& box : option_boxes) {
        // A value that cannot be written keeps the old one; the dialog has no place to say so.
        if (!write_support_string(box.key, IsDlgButtonChecked(dialog, box.id) == BST_CHECKED ? L"1" : L"0")) {
            support_log("The option %ls could not be written (code %lu)", box.key, GetLastError());
        }
    }
}

// The template in the UI language, else the English one, else whichever the program has.
const DLGTEMPLATE* options_template() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HRSRC found = nullptr;
    for (const LANGID language : {ui_language(), english_language}) {
        found = FindResourceExW(instance, dialog_resource, MAKEINTRESOURCEW(options_dialog_id), language);
        if (found != nullptr) {
            break;
        }
    }
    if (found == nullptr) {
        found = FindResourceW(instance, MAKEINTRESOURCEW(options_dialog_id), dialog_resource);
    }
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    return loaded != nullptr ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

} // namespace

INT_PTR CALLBACK options_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) noexcept {
    try {
        if (message == WM_INITDIALOG) {
            on_init(dialog);
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
            on_ok(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
    } catch (const std::exception& failure) {
        support_log("The Options dialog failed: %s", failure.what());
    }
    return FALSE;
}

INT_PTR open_options_dialog(HWND owner) {
    const DLGTEMPLATE* dialog = options_template();
    if (dialog == nullptr) {
        support_log("The Options dialog has no template (code %lu)", GetLastError());
        return -1;
    }
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog, owner, options_dialog_proc, 0);
}

} // namespace zel::app
