// Every dialog the program carries, opened (hidden) from its template in each of the nine
// languages: each control's text fits the control, no control runs into another, and no two
// controls share an access key (Alt and the letter after "&" would reach only the first).
//
// The rule: the text is measured in the dialog's own font (DrawText, which leaves the mnemonic's
// "&" out) and must fit the control's width less what the control draws beside it: for a check
// box its box and the gap before the text, 12 horizontal dialog units (a 10-unit box and 2 units
// of gap); for a push button or a group box 4 units on each side. Dialog units are the dialog's
// own (MapDialogRect), so the rule holds at any font size the system substitutes.
#include "app/texts/ui_languages.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

HINSTANCE program() {
    return GetModuleHandleW(nullptr);
}

INT_PTR CALLBACK quiet_dialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

BOOL CALLBACK add_dialog_id(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR ids) {
    if (IS_INTRESOURCE(name)) {
        reinterpret_cast<std::vector<WORD>*>(ids)->push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    }
    return TRUE;
}

std::vector<WORD> dialog_ids() {
    std::vector<WORD> ids;
    EnumResourceNamesW(program(), RT_DIALOG, add_dialog_id, reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

// The dialog from its template in exactly this language, not shown; null without one.
HWND open_hidden(WORD id, LANGID language) {
    const HRSRC found = FindResourceExW(program(), RT_DIALOG, MAKEINTRESOURCEW(id), language);
    if (found == nullptr) {
        return nullptr;
    }
    const auto* dialog_template = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(program(), found)));
    return CreateDialogIndirectParamW(program(), dialog_template, nullptr, quiet_dialog, 0);
}

BOOL CALLBACK add_control(HWND control, LPARAM controls) {
    reinterpret_cast<std::vector<HWND>*>(controls)->push_back(control);
    return TRUE;
}

std::wstring text_of(HWND control) {
    std::wstring text(GetWindowTextLengthW(control) + 1, L'\0');
    text.resize(GetWindowTextW(control, text.data(), static_cast<int>(text.size())));
    return text;
}

// The text's width in the control's font, in pixels.
int text_width(HWND control, const std::wstring& text) {
    const HDC dc = GetDC(control);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT extent{};
    DrawTextW(dc, text.c_str(), -1, &extent, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return extent.right - extent.left;
}

bool is_button_of_kind(HWND control, std::initializer_list<LONG> kinds) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    const LONG kind = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (_wcsicmp(name, L"Button") != 0) {
        return false;
    }
    for (LONG each : kinds) {
        if (kind == each) {
            return true;
        }
    }
    return false;
}

bool is_check_box(HWND control) {
    return is_button_of_kind(control, {BS_CHECKBOX, BS_AUTOCHECKBOX, BS_3STATE, BS_AUTO3STATE, BS_RADIOBUTTON,
                                       BS_AUTORADIOBUTTON});
}

bool is_group_box(HWND control) {
    return is_button_of_kind(control, {BS_GROUPBOX});
}

bool is_push_button(HWND control) {
    return is_button_of_kind(control, {BS_PUSHBUTTON, BS_DEFPUSHBUTTON});
}

// What the control draws beside its text, in pixels of this dialog.
int chrome_width(HWND dialog, HWND control) {
    const int units = is_check_box(control) ? 12 : (is_push_button(control) || is_group_box(control)) ? 8 : 0;
    RECT chrome{0, 0, units, 0};
    MapDialogRect(dialog, &chrome);
    return chrome.right;
}

RECT place_in(HWND dialog, HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::string described(HWND control) {
    const std::wstring text = text_of(control);
    std::string ascii;
    for (wchar_t c : text) {
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return "control " + std::to_string(GetDlgCtrlID(control)) + " \"" + ascii + "\"";
}

void check_dialog(HWND dialog) {
    std::vector<HWND> controls;
    EnumChildWindows(dialog, add_control, reinterpret_cast<LPARAM>(&controls));
    ASSERT_FALSE(controls.empty());
    RECT client{};
    GetClientRect(dialog, &client);
    for (std::size_t index = 0; index < controls.size(); ++index) {
        const HWND control = controls[index];
        const RECT place = place_in(dialog, control);
        const int room = place.right - place.left - chrome_width(dialog, control);
        const int needed = text_width(control, text_of(control));
        EXPECT_LE(needed, room) << described(control) << ": the text needs " << needed << " pixels, the control has "
                                << room;
        RECT inside{};
        EXPECT_TRUE(IntersectRect(&inside, &place, &client) && EqualRect(&inside, &place))
            << described(control) << " lies outside the dialog";
        // A group box frames others; every other control keeps to its own place.
        for (std::size_t later = index + 1; later < controls.size() && !is_group_box(control); ++later) {
            const RECT other = place_in(dialog, controls[later]);
            RECT shared{};
            if (!is_group_box(controls[later]) && IntersectRect(&shared, &place, &other)) {
                ADD_FAILURE() << described(control) << " runs into " << described(controls[later]);
            }
        }
    }
}

// The letter after a single "&" ("&&" is a plain "&"), upper-cased as the system compares them;
// none without one.
std::optional<wchar_t> access_key(const std::wstring& text) {
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != L'&') {
            continue;
        }
        if (text[at + 1] != L'&') {
            wchar_t letter = text[at + 1];
            CharUpperBuffW(&letter, 1);
            return letter;
        }
        ++at;
    }
    return std::nullopt;
}

// Each language's template in turn; `check` runs on the dialog, opened hidden.
template <class Check>
void for_every_dialog_in_every_language(Check check) {
    const std::vector<WORD> ids = dialog_ids();
    ASSERT_FALSE(ids.empty());
    for (WORD id : ids) {
        int languages = 0;
        for (const zel::app::language_item& item : zel::app::language_items) {
            SCOPED_TRACE(testing::Message() << "dialog " << id << ", language " << item.language);
            const HWND dialog = open_hidden(id, item.language);
            if (dialog == nullptr) {
                continue;
            }
            ++languages;
            check(dialog);
            DestroyWindow(dialog);
        }
        EXPECT_EQ(languages, static_cast<int>(zel::app::language_items.size())) << "dialog " << id;
    }
}

TEST(DialogFit, EveryControlHoldsItsTextInEveryLanguage) {
    for_every_dialog_in_every_language(check_dialog);
}

TEST(DialogFit, AccessKeysAreUniqueInEveryLanguage) {
    for_every_dialog_in_every_language([](HWND dialog) {
        std::vector<HWND> controls;
        EnumChildWindows(dialog, add_control, reinterpret_cast<LPARAM>(&controls));
        std::map<wchar_t, HWND> owners;
        for (HWND control : controls) {
            const std::optional<wchar_t> key = access_key(text_of(control));
            if (!key) {
                continue;
            }
            const auto [owner, first] = owners.emplace(*key, control);
            EXPECT_TRUE(first) << described(control) << " has the access key of " << described(owner->second);
        }
    });
}

} // namespace
