// window_driver.exe: drives and reads the running tool's window from another process, for the
// end-to-end checks of the first page (the page's texts are painted, so the controls are read).
//
//   window_driver wait-checks     waits until the pre-check has ended (Next enabled)
//   window_driver dump            prints the window and its controls as JSON lines
//   window_driver select N        chooses item N of the language list, as a user would
//   window_driver close           closes the window
// Exit code 0, or 1 when the window is not found in time.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int wait_steps = 600;  // 100 ms each
constexpr int wait_step_ms = 100;

HWND main_window() {
    return FindWindowW(L"WindowsApp", L"Velmora Caseloom");
}

std::wstring text_of(HWND control) {
    wchar_t text[1024] = {};
    SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

std::wstring class_of(HWND control) {
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    return name;
}

// JSON text in ASCII: everything else as \u escapes.
std::string json(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

BOOL CALLBACK add_child(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

std::vector<HWND> children(HWND window) {
    std::vector<HWND> found;
    EnumChildWindows(window, add_child, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct owned_search {
    HWND owner;
    std::vector<HWND> found;
};

BOOL CALLBACK add_owned(HWND candidate, LPARAM data) {
    auto* search = reinterpret_cast<owned_search*>(data);
    if (GetWindow(candidate, GW_OWNER) == search->owner) {
        search->found.push_back(candidate);
    }
    return TRUE;
}

// The details boxes are pop-ups the window owns.
std::vector<HWND> owned_popups(HWND window) {
    owned_search search{window, {}};
    EnumWindows(add_owned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND language_box(HWND window) {
    for (HWND child : children(window)) {
        if (_wcsicmp(class_of(child).c_str(), L"ComboBox") == 0) {
            return child;
        }
    }
    return nullptr;
}

bool visible(HWND control) {
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool checks_over(HWND window) {
    for (HWND child : children(window)) {
        if (class_of(child) == L"Button" && visible(child) && IsWindowEnabled(child) && text_of(child) != L"START") {
            return true;
        }
    }
    return false;
}

void dump(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    std::printf("{\"window\": [%ld, %ld, %ld, %ld]}\n", frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top);
    for (HWND child : children(window)) {
        RECT place{};
        GetWindowRect(child, &place);
        std::printf("{\"class\": %s, \"text\": %s, \"visible\": %s, \"enabled\": %s, \"rect\": [%ld, %ld, %ld, %ld]}\n",
                    json(class_of(child)).c_str(), json(text_of(child)).c_str(), visible(child) ? "true" : "false",
                    IsWindowEnabled(child) ? "true" : "false", place.left, place.top, place.right - place.left,
                    place.bottom - place.top);
    }
    if (HWND box = language_box(window)) {
        const LRESULT count = SendMessageW(box, CB_GETCOUNT, 0, 0);
        for (LRESULT item = 0; item < count; ++item) {
            wchar_t text[128] = {};
            SendMessageW(box, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
            std::printf("{\"language\": %s, \"id\": %ld}\n", json(text).c_str(),
                        static_cast<long>(SendMessageW(box, CB_GETITEMDATA, item, 0)));
        }
        std::printf("{\"selected\": %ld}\n", static_cast<long>(SendMessageW(box, CB_GETCURSEL, 0, 0)));
    }
    for (HWND popup : owned_popups(window)) {
        std::printf("{\"details\": %s, \"visible\": %s}\n", json(text_of(popup)).c_str(),
                    visible(popup) ? "true" : "false");
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"dump";
    HWND window = nullptr;
    for (int step = 0; step < wait_steps && window == nullptr; ++step) {
        window = main_window();
        if (window == nullptr) {
            Sleep(wait_step_ms);
        }
    }
    if (window == nullptr) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    if (command == L"wait-checks") {
        for (int step = 0; step < wait_steps; ++step) {
            if (checks_over(window)) {
                return 0;
            }
            Sleep(wait_step_ms);
        }
        std::fprintf(stderr, "the checks did not end\n");
        return 1;
    }
    if (command == L"select" && argc > 2) {
        HWND box = language_box(window);
        const int item = _wtoi(argv[2]);
        SendMessageW(box, CB_SETCURSEL, item, 0);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
        return 0;
    }
    if (command == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    dump(window);
    std::fflush(stdout);
    return 0;
}
