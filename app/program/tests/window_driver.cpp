// window_driver.exe: drives and reads the running tool's window from another process, for the
// end-to-end checks of its pages (the page's texts are painted, so the controls are read, and
// the window answers its page and whether it is busy to a registered message).
//
//   window_driver wait-checks     waits until the pre-check has ended (Next enabled)
//   window_driver dump            prints the window, its monitor's work area, its controls and its
//                                 details boxes (with their screen places) as JSON lines
//   window_driver select N        chooses item N of the language list, as a user would
//   window_driver close           closes the window
//   window_driver state           prints {"page": N, "busy": 0 or 1, "unsent": 0 or 1} (unsent: the form
//                                 says its last package was not sent)
//   window_driver wait-page N     waits until the window shows page N
//   window_driver wait-keys       waits until a key pressed now would take the page's step (the page
//                                 has been painted and seen for the double-click time); the
//                                 driver's keys below wait for it first, as a person looks before
//                                 pressing
//   window_driver key-to-page VK N presses the key at the window and waits for page N; prints
//                                 {"ms": N, "queued_ms": Q}: Q the time from the key until the window
//                                 took it (its page left the one shown), N from then to page N, as
//                                 this process saw them (neither counts the driver's own start, which
//                                 takes seconds under emulation; Q is the window's queue under load)
//   window_driver click TEXT      clicks the button with this text, shown or not
//   window_driver key VK [N]      presses the key: at the window, or at its N-th edit box
//   window_driver set-edit N TEXT puts the text into the N-th edit box (0 e-mail, 1 ticket, 2 description)
//   window_driver clipboard       prints {"clipboard": the text on the clipboard, or null}
//   window_driver dialog [cancel] waits for a dialog of the window's process that takes input (a
//                                 message box, the Options dialog, not a dialog under a message
//                                 box), prints its caption, text and check boxes and answers it
//                                 with OK (or Cancel)
//   window_driver wait-dialog     the same without answering it
//   window_driver focus           prints {"focus": {"class", "text", "edit": N}}: the control that
//                                 has the keyboard focus (N its place among the edit boxes, or -1),
//                                 the window itself as class "WindowsApp"; null when none
//   window_driver release X Y     releases the left button at the client point (X, Y)
//   window_driver restore         restores the window from its minimised state
//   window_driver threads         prints {"threads": N}, the number of threads of the window's process
//   window_driver end-session     ends the user's session as Windows does: asks the window whether it
//                                 may end (WM_QUERYENDSESSION), ends it all the same (WM_ENDSESSION with
//                                 TRUE) and, once that handler has returned, ends the window's process
//                                 (TerminateProcess); prints {"query": answer, "handled_ms": N}
// Exit code 0, or 1 when the window (or what is waited for) does not come in time.
#include "framework/core/handles/handle.h"
#include "testing/hang_bound.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

using zel::test_support::hang_bound_ms;

constexpr int wait_step_ms = 100;

// Every wait of the driver only ends a hang: natively what it waits for comes within a second or
// seconds, where 32-bit code is emulated on a loaded machine within minutes, so each is scaled by
// the machine's pace (testing/hang_bound.h).
// A window's answer to a question, a dialog's or a window's coming, a page that takes keys.
ULONGLONG answer_wait_ms() {
    return hang_bound_ms(20000);
}
// The window's start and its first page's checks, which the tool itself ends within its own 180 s.
ULONGLONG start_wait_ms() {
    return 180000 + hang_bound_ms(20000);
}
// A page can wait for a whole package.
ULONGLONG page_wait_ms() {
    return hang_bound_ms(60000);
}

HWND main_window() {
    return FindWindowW(L"WindowsApp", L"Velmora Caseloom");
}

// Sends the message and takes its answer. A window whose thread is busy (for seconds, on a loaded
// machine) is asked again, up to answer_wait_ms: a question left unanswered must not read as an
// answer. False when the window is gone or never answered.
bool send_answered(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR& answer) {
    const ULONGLONG deadline = GetTickCount64() + answer_wait_ms();
    while (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &answer)) {
        if (!IsWindow(window) || GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(wait_step_ms);
    }
    return true;
}

// None when the control is gone or never answered.
std::optional<std::wstring> read_text(HWND control) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    if (!send_answered(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), copied)) {
        return std::nullopt;
    }
    return text;
}

std::wstring text_of(HWND control) {
    return read_text(control).value_or(L"");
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

// Whether a button other than START is shown and enabled: Next once the checks have ended. START
// is shown and enabled from the window's start until its click is handled, so a button whose text
// could not be read is not taken for Next.
bool checks_over(HWND window) {
    for (HWND child : children(window)) {
        if (class_of(child) == L"Button" && visible(child) && IsWindowEnabled(child)) {
            const std::optional<std::wstring> text = read_text(child);
            if (text && *text != L"START") {
                return true;
            }
        }
    }
    return false;
}

std::vector<HWND> of_class(HWND window, const wchar_t* name) {
    std::vector<HWND> found;
    for (HWND child : children(window)) {
        if (_wcsicmp(class_of(child).c_str(), name) == 0) {
            found.push_back(child);
        }
    }
    return found;
}

HWND button_with_text(HWND window, const std::wstring& text) {
    for (HWND button : of_class(window, L"Button")) {
        if (text_of(button) == text) {
            return button;
        }
    }
    return nullptr;
}

// The window's page and busy flag; -1 when it is gone or never answers.
long ask(HWND window, WPARAM what) {
    static const UINT message = RegisterWindowMessageW(L"Caseloom.WindowState");
    DWORD_PTR answer = 0;
    return send_answered(window, message, what, 0, answer) ? static_cast<long>(answer) : -1;
}

// Waits until the window shows the page.
bool wait_for_page(HWND window, long page) {
    const ULONGLONG deadline = GetTickCount64() + page_wait_ms();
    for (;;) {
        const long shown = ask(window, 0);
        if (shown == page) {
            return true;
        }
        // A window gone (the tool ended) or not answering shows no page any more.
        if (shown == -1 || GetTickCount64() >= deadline) {
            std::fprintf(stderr, "page %ld did not come (%s %ld)\n", page,
                         shown == -1 ? "the window is gone or does not answer:" : "page", shown);
            return false;
        }
        Sleep(wait_step_ms);
    }
}

// Waits until the window takes keys for its page. A key posted earlier would press nothing: it
// came before its page could be seen.
bool wait_for_keys(HWND window) {
    const ULONGLONG deadline = GetTickCount64() + answer_wait_ms();
    for (;;) {
        const long taken = ask(window, 3);
        if (taken == 1) {
            return true;
        }
        if (taken == -1 || GetTickCount64() >= deadline) {
            std::fprintf(stderr, "the page does not take keys (page %ld)\n", ask(window, 0));
            return false;
        }
        Sleep(wait_step_ms);
    }
}

// Presses the key and waits for the page, looking every 100 ms (looking more often would keep a
// starved window busy answering); prints the two times key-to-page names.
bool key_to_page(HWND window, WPARAM key, long page) {
    if (!wait_for_keys(window)) {
        return false;
    }
    const long before = ask(window, 0);
    const ULONGLONG pressed = GetTickCount64();
    const ULONGLONG deadline = pressed + page_wait_ms();
    PostMessageW(window, WM_KEYDOWN, key, 1);
    std::optional<ULONGLONG> taken;
    for (;;) {
        const long shown = ask(window, 0);
        const ULONGLONG now = GetTickCount64();
        if (!taken && shown != -1 && (shown != before || shown == page)) {
            taken = now;
        }
        if (shown == page) {
            std::printf("{\"ms\": %llu, \"queued_ms\": %llu}\n", now - *taken, *taken - pressed);
            return true;
        }
        if (now >= deadline) {
            std::fprintf(stderr, "page %ld did not come (page %ld)\n", page, shown);
            return false;
        }
        Sleep(wait_step_ms);
    }
}

// The clipboard's text; none when it holds no text. False when it cannot be opened.
bool read_clipboard(std::optional<std::wstring>& text) {
    if (!OpenClipboard(nullptr)) {
        return false;
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return true;
}

struct box_search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_message_box(HWND candidate, LPARAM data) {
    auto* search = reinterpret_cast<box_search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    if (process == search->process && class_of(candidate) == L"#32770" && visible(candidate) &&
        IsWindowEnabled(candidate)) {
        search->found = candidate;
        return FALSE;
    }
    return TRUE;
}

// Prints the dialog and answers it with the answer given (none: leaves it open).
int answer_dialog(HWND window, std::optional<WPARAM> answer) {
    box_search search{0, nullptr};
    GetWindowThreadProcessId(window, &search.process);
    for (const ULONGLONG deadline = GetTickCount64() + answer_wait_ms();
         search.found == nullptr && GetTickCount64() < deadline;) {
        EnumWindows(find_message_box, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) {
            Sleep(wait_step_ms);
        }
    }
    if (search.found == nullptr) {
        std::fprintf(stderr, "no dialog\n");
        return 1;
    }
    std::wstring text;
    for (HWND child : of_class(search.found, L"Static")) {
        text += text_of(child);
    }
    std::string checks;
    for (HWND button : of_class(search.found, L"Button")) {
        if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
            checks += (checks.empty() ? "" : ", ") + std::string("[") + json(text_of(button)) + ", " +
                      (SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED ? "true" : "false") + "]";
        }
    }
    std::printf("{\"caption\": %s, \"text\": %s, \"checks\": [%s]}\n", json(text_of(search.found)).c_str(),
                json(text).c_str(), checks.c_str());
    std::fflush(stdout);
    if (answer) {
        PostMessageW(search.found, WM_COMMAND, *answer, 0);
    }
    return 0;
}

// The control of the window's thread that has the keyboard focus.
void print_focus(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus == nullptr) {
        std::printf("{\"focus\": null}\n");
        return;
    }
    const std::vector<HWND> edits = of_class(window, L"Edit");
    long edit = -1;
    for (size_t index = 0; index < edits.size(); ++index) {
        if (edits[index] == info.hwndFocus) {
            edit = static_cast<long>(index);
        }
    }
    std::printf("{\"focus\": {\"class\": %s, \"text\": %s, \"edit\": %ld}}\n", json(class_of(info.hwndFocus)).c_str(),
                json(text_of(info.hwndFocus)).c_str(), edit);
}

// The threads of the process that owns the window; -1 when no snapshot can be taken.
long thread_count(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    const zel::win::unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) {
        return -1;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    long count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == process) {
            ++count;
        }
    }
    return count;
}

// The session's end as the system brings it about: the question, the end regardless of the
// answer (the user forced it), and the process ended as soon as the window has handled it.
int end_session(HWND window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    const zel::win::unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id));
    if (!process) {
        std::fprintf(stderr, "the window's process cannot be opened (%lu)\n", GetLastError());
        return 1;
    }
    // Far beyond the few seconds the system gives: the driver only ends a window that hangs.
    const UINT wait_ms = static_cast<UINT>(answer_wait_ms());
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, wait_ms, &answer)) {
        std::fprintf(stderr, "the window did not answer the session's question\n");
        return 1;
    }
    const ULONGLONG start = GetTickCount64();
    DWORD_PTR ignored = 0;
    const bool handled = SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                             wait_ms, &ignored) != 0;
    const ULONGLONG took = GetTickCount64() - start;
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), wait_ms);
    if (!handled) {
        std::fprintf(stderr, "the window did not handle the session's end\n");
        return 1;
    }
    std::printf("{\"query\": %lu, \"handled_ms\": %llu}\n", static_cast<unsigned long>(answer), took);
    return 0;
}

void dump(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    std::printf("{\"window\": [%ld, %ld, %ld, %ld], \"minimised\": %s}\n", frame.left, frame.top,
                frame.right - frame.left, frame.bottom - frame.top, IsIconic(window) ? "true" : "false");
    std::printf("{\"work\": [%ld, %ld, %ld, %ld]}\n", monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
                monitor.rcWork.bottom);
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
        RECT place{};
        GetWindowRect(popup, &place);
        std::printf("{\"details\": %s, \"visible\": %s, \"rect\": [%ld, %ld, %ld, %ld]}\n",
                    json(text_of(popup)).c_str(), visible(popup) ? "true" : "false", place.left, place.top,
                    place.right - place.left, place.bottom - place.top);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"dump";
    // Only "wait-checks", which walks send first, waits for the window's start; every other command
    // asks a window that is there (or has gone), and says so within answer_wait_ms.
    const ULONGLONG window_deadline =
        GetTickCount64() + (command == L"wait-checks" ? start_wait_ms() : answer_wait_ms());
    HWND window = main_window();
    while (window == nullptr && GetTickCount64() < window_deadline) {
        Sleep(wait_step_ms);
        window = main_window();
    }
    if (window == nullptr) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    if (command == L"wait-checks") {
        for (const ULONGLONG deadline = GetTickCount64() + start_wait_ms(); GetTickCount64() < deadline;) {
            if (checks_over(window)) {
                return 0;
            }
            if (!IsWindow(window)) {
                break;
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
    if (command == L"state") {
        std::printf("{\"page\": %ld, \"busy\": %ld, \"unsent\": %ld}\n", ask(window, 0), ask(window, 1),
                    ask(window, 2));
        return 0;
    }
    if (command == L"wait-page" && argc > 2) {
        return wait_for_page(window, _wtoi(argv[2])) ? 0 : 1;
    }
    if (command == L"key-to-page" && argc > 3) {
        return key_to_page(window, _wtoi(argv[2]), _wtoi(argv[3])) ? 0 : 1;
    }
    if (command == L"click" && argc > 2) {
        HWND button = button_with_text(window, argv[2]);
        if (button == nullptr) {
            std::fprintf(stderr, "no button %ls\n", argv[2]);
            return 1;
        }
        PostMessageW(window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(button));
        return 0;
    }
    if (command == L"wait-keys") {
        return wait_for_keys(window) ? 0 : 1;
    }
    if (command == L"key" && argc > 2) {
        if (!wait_for_keys(window)) {
            return 1;
        }
        const std::vector<HWND> edits = of_class(window, L"Edit");
        const size_t edit = argc > 3 ? static_cast<size_t>(_wtoi(argv[3])) : edits.size();
        PostMessageW(edit < edits.size() ? edits[edit] : window, WM_KEYDOWN, _wtoi(argv[2]), 1);
        return 0;
    }
    if (command == L"set-edit" && argc > 3) {
        const std::vector<HWND> edits = of_class(window, L"Edit");
        const size_t edit = static_cast<size_t>(_wtoi(argv[2]));
        if (edit >= edits.size()) {
            return 1;
        }
        SendMessageTimeoutW(edits[edit], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]), SMTO_ABORTIFHUNG, 5000,
                            nullptr);
        return 0;
    }
    if (command == L"clipboard") {
        std::optional<std::wstring> text;
        if (!read_clipboard(text)) {
            std::fprintf(stderr, "the clipboard could not be opened\n");
            return 1;
        }
        std::printf("{\"clipboard\": %s}\n", text ? json(*text).c_str() : "null");
        return 0;
    }
    if (command == L"dialog") {
        return answer_dialog(window, argc > 2 && std::wstring(argv[2]) == L"cancel" ? IDCANCEL : IDOK);
    }
    if (command == L"wait-dialog") {
        return answer_dialog(window, std::nullopt);
    }
    if (command == L"focus") {
        print_focus(window);
        return 0;
    }
    if (command == L"restore") {
        ShowWindow(window, SW_RESTORE);
        return 0;
    }
    if (command == L"end-session") {
        return end_session(window);
    }
    if (command == L"threads") {
        std::printf("{\"threads\": %ld}\n", thread_count(window));
        return 0;
    }
    if (command == L"release" && argc > 3) {
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(_wtoi(argv[2]), _wtoi(argv[3])));
        return 0;
    }
    dump(window);
    std::fflush(stdout);
    return 0;
}
