#include "app/ui/options_dialog.h"

#include "app/main/option_choices.h"
#include "app/main/support_ini.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/dialog_note.h"

#include "support/collection/log/support_log.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/text/system_message.h"
#include "framework/product/identity/product_info.h"

#include <array>
#include <exception>
#include <iterator>
#include <optional>
#include <string>

namespace zel::app {

namespace {

struct option_box {
    int id;
    support_choice choice;
};

// In the order OK writes them.
constexpr option_box option_boxes[] = {
    {1001, system_info_choice}, {1002, system_log_choice}, {1003, minidumps_choice},
    {1004, full_dumps_choice},  {1005, auto_send_choice},
};
constexpr int send_box_id = 1005;
constexpr int taken_off_note_id = 1006;
constexpr std::size_t box_count = std::size(option_boxes);

// What each box showed as the dialog opened. The file may change while the dialog is open (another
// window of the tool saves its choices, the user edits it): a box the user left as it showed is
// no choice of the user's, and writing it would put back what the file said before. A box whose
// key the file could not tell (none) showed no one's choice but the private one: what OK leaves in
// it is the user's, and is written.
using shown_boxes = std::array<std::optional<bool>, box_count>;
constexpr int brand_reworded = 2;
const wchar_t* const dialog_resource = MAKEINTRESOURCEW(5);  // RT_DIALOG

void reword(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    SetWindowTextW(window, apply_brand_substitution(text).c_str());
}

// The box's text as the user reads it: without the '&' of its access key.
std::wstring box_label(HWND dialog, int id) {
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, id, text, 256);
    std::wstring label = text;
    std::erase(label, L'&');
    return label;
}

// What the boxes show is what the next package does: the choices held in this process (those the
// file did not take), else the file's. Those the file could not tell are off, and a note above the
// boxes names them.
void on_init(HWND dialog, shown_boxes& shown) {
    const support_ini_reading settings = read_support_settings();
    for (std::size_t i = 0; i < box_count; ++i) {
        const option_box& box = option_boxes[i];
        const chosen_value chosen = chosen_option(settings, box.choice);
        shown[i] = chosen.taken_private ? std::nullopt : std::optional<bool>(chosen.value != 0);
        CheckDlgButton(dialog, box.id, chosen.value != 0 ? BST_CHECKED : BST_UNCHECKED);
    }
    if (product::get_product_info().brand == brand_reworded) {
        reword(dialog);
        reword(GetDlgItem(dialog, send_box_id));
    }
    std::wstring taken_off;
    for (std::size_t i = 0; i < box_count; ++i) {
        if (!shown[i]) {
            taken_off += (taken_off.empty() ? L"" : L", ") + box_label(dialog, option_boxes[i].id);
        }
    }
    if (!taken_off.empty()) {
        add_dialog_note(dialog, taken_off_note_id,
                        support::format_wide(ui_text(text_id::options_taken_off).c_str(), taken_off.c_str()));
    }
    InvalidateRect(dialog, nullptr, TRUE);
}

// The user is told, with the system's reason, that the choices hold only until the tool ends.
void tell_not_saved(HWND dialog, DWORD error) {
    std::wstring reason = system_message(error);
    if (reason.empty()) {
        reason = std::to_wstring(error);
    }
    wchar_t caption[256] = {};
    GetWindowTextW(dialog, caption, 256);
    const std::wstring text = support::format_wide(ui_text(text_id::options_not_saved).c_str(), reason.c_str());
    MessageBoxW(dialog, text.c_str(), caption, MB_OK | MB_ICONWARNING);
}

// 0 when the file took the choice: written, and read back as such (a write to a full disk can
// answer success with the file cut short); else why not.
DWORD save_choice(const option_box& box, bool ticked) {
    if (!write_support_string(box.choice.key, ticked ? L"1" : L"0")) {
        return GetLastError();
    }
    const bool took = read_support_settings().stated(box.choice.key) == (ticked ? 1 : 0);
    return took ? 0 : static_cast<DWORD>(ERROR_WRITE_FAULT);
}

// Only the boxes the user changed are written. A choice the file took is the file's from then on,
// so that a later change of the file (another window, the user) counts; one it did not take holds
// for this process's packages.
void on_ok(HWND dialog, const shown_boxes& shown) {
    std::optional<DWORD> failure;
    for (std::size_t i = 0; i < box_count; ++i) {
        const option_box& box = option_boxes[i];
        const bool ticked = IsDlgButtonChecked(dialog, box.id) == BST_CHECKED;
        if (ticked == shown[i]) {
            continue;
        }
        const DWORD error = save_choice(box, ticked);
        if (error == 0) {
            release_option_choice(box.choice.key);
            continue;
        }
        hold_option_choice(box.choice.key, ticked);
        support_log("The option %ls could not be written (code %lu)", box.choice.key, error);
        failure = failure.value_or(error);
    }
    if (failure) {
        tell_not_saved(dialog, *failure);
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

// The dialog's procedure; its parameter is the shown_boxes of open_options_dialog.
INT_PTR CALLBACK options_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    try {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lparam);
            on_init(dialog, *reinterpret_cast<shown_boxes*>(lparam));
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
            on_ok(dialog, *reinterpret_cast<const shown_boxes*>(GetWindowLongPtrW(dialog, DWLP_USER)));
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

} // namespace

INT_PTR open_options_dialog(HWND owner) {
    const DLGTEMPLATE* dialog = options_template();
    if (dialog == nullptr) {
        support_log("The Options dialog has no template (code %lu)", GetLastError());
        return -1;
    }
    shown_boxes shown{};
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog, owner, options_dialog_proc,
                                   reinterpret_cast<LPARAM>(&shown));
}

} // namespace zel::app
