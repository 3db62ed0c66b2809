/*
 * Places two link controls on the form and result pages and copies the made package's file name.
 * lay_out_package_links first hides both links and clears the note fields of App, then shows what
 * the current page needs, so an early return leaves nothing from the page before. The links are
 * child windows, while the note beside the form's link is only measured and stored here, as text
 * and area, for painting. create_package_links has to run first, since the layout works on its two
 * handles. The result page's link and copy_package_name both use state.result_package, where an
 * empty path means there is nothing to offer.
 */
#include "app/ui/package_links.h"

#include "app/main/latest_package.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/links/article_link.h"
#include "app/ui/first_page.h"
#include "app/ui/links/hyperlink.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/paint/painted_text.h"
#include "app/ui/window_place.h"

#include "support/collection/log/support_log.h"

#include "framework/core/exceptions/format.h"

#include <algorithm>
#include <cstring>

namespace zel::app {

namespace {

constexpr int link_height = 20;

// A folder of that name does not count, nor does an empty path, so a package deleted since its
// path was recorded gets no link.
bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring folder_of(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring file_name_of(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Without WS_VISIBLE the link stays hidden until place_link shows it. SS_NOTIFY makes the static
// report clicks to its parent, and the user data carries the link's background.
HWND create_static(HWND parent, DWORD style) {
    const HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_NOTIFY | style, 0, 0, 10, link_height, parent,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(label, GWLP_USERDATA, static_cast<LONG_PTR>(link_background));
    return label;
}

// As wide as its text, and never wider than the client less the margin.
void place_link(HWND label, const std::wstring& text, int x, int y, int widest) {
    // The width is read back after the static was fitted to its text, so the cap applies only to a
    // text that is too long; a package path is then shortened by the control's SS_PATHELLIPSIS
    // style.
    fit_static_to_text(label, text);
    RECT fitted{};
    GetWindowRect(label, &fitted);
    SetWindowPos(label, nullptr, x, y, std::min<int>(fitted.right - fitted.left, widest), link_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(label, SW_SHOW);
}

// "was generated on DATE at TIME" (and "was not sent" when it was kept unsent): the file's
// creation, local, in the UI language's formats.
std::wstring generated_note(const std::wstring& package, bool sent) {
    WIN32_FILE_ATTRIBUTE_DATA file{};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    // A null time zone means the system's current one. If any step fails the note is empty, and
    // lay_out_last_package then shows the link without a note.
    if (!GetFileAttributesExW(package.c_str(), GetFileExInfoStandard, &file) ||
        !FileTimeToSystemTime(&file.ftCreationTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return {};
    }
    const LCID locale = MAKELCID(ui_language(), SORT_DEFAULT);
    wchar_t date[64] = {};
    wchar_t time[64] = {};
    GetDateFormatW(locale, DATE_SHORTDATE, &local, nullptr, date, 64);
    GetTimeFormatW(locale, 0, &local, nullptr, time, 64);
    return support::format_wide(ui_text(sent ? text_id::generated_on : text_id::generated_not_sent).c_str(), date,
                                time);
}

// The form's note takes the rest of the link's line, wrapped: a note of more lines than the link's
// one moves the link and itself up by the lines it takes more, so that the question below them
// keeps its place and the description box above them gives up that room.
void place_note_beside(App& state, const RECT& client) {
    // For a link from 400 to 420 and a note measuring 32 high, the note would end at 432, so more
    // is 12: the link moves to 388 and the note's area becomes 388 to 420. A note shorter than the
    // link gives a negative difference, which the maximum turns into no move.
    RECT link{};
    GetWindowRect(state.last_package_link, &link);
    MapWindowPoints(nullptr, state.window, reinterpret_cast<POINT*>(&link), 2);
    painted_text note{state.last_package_note, {link.right + 5, link.top, client.right - 10, link.bottom},
                      state.page0->font.get()};
    const window_dc dc(state.window);
    const int more = std::max<int>(0, measured_text(dc.get(), note).bottom - note.area.bottom);
    note.area.top -= more;
    SetWindowPos(state.last_package_link, nullptr, link.left, link.top - more, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    state.last_package_note_area = note.area;
}

void lay_out_last_package(App& state, const RECT& client) {
    const bool form = state.current == page::form;
    const latest_package latest = form ? read_latest_package() : latest_package{state.result_package};
    const std::wstring& package = latest.path;
    if (!is_file(package)) {
        return;
    }
    if (form) {
        state.last_package_note = generated_note(package, latest.sent);
        state.last_package_unsent = !latest.sent;
    }
    const std::wstring text = form ? ui_text(text_id::last_file) : package;
    create_hyperlink(state.window, state.last_package_link, text, L"explorer.exe", folder_of(package));
    // On the form the cap leaves room for the note: in a client 460 wide the link starts at 10 and
    // takes at most 350, so it ends by 360 and the note gets at least 365 to 450.
    place_link(state.last_package_link, text, 10, form ? client.bottom - 80 : 191, client.right - (form ? 110 : 20));
    // The link must already be in place, because place_note_beside reads its rectangle from the
    // window.
    if (form && !state.last_package_note.empty()) {
        place_note_beside(state, client);
    }
}

} // namespace

bool result_offers_package(const App& state) {
    return !state.result_package.empty();
}

void create_package_links(App& state) {
    state.last_package_link = create_static(state.window, SS_PATHELLIPSIS);
    state.what_next_link = create_static(state.window, 0);
}

void lay_out_package_links(App& state) {
    ShowWindow(state.last_package_link, SW_HIDE);
    ShowWindow(state.what_next_link, SW_HIDE);
    state.last_package_note.clear();
    state.last_package_note_area = {};
    state.last_package_unsent = false;
    const bool result = state.current == page::finished || state.current == page::failed;
    if (state.current != page::form && !result) {
        return;
    }
    const RECT client = page_client_rect(state.window);
    lay_out_last_package(state, client);
    if (result) {
        const std::wstring text = ui_text(text_id::what_next);
        create_hyperlink(state.window, state.what_next_link, text, article_link(support_article::support_file));
        place_link(state.what_next_link, text, 10, 236, client.right - 20);
    }
}

void copy_package_name(App& state) {
    if (!OpenClipboard(state.window)) {
        support_log("The clipboard could not be opened (code %lu)", GetLastError());
        return;
    }
    // This comes before the package is looked at, so that a name copied earlier also goes when
    // there is no package now.
    if (state.name_on_clipboard) {
        // The system owns and frees the block an earlier Copy handed over.
        EmptyClipboard();
        state.name_on_clipboard = false;
    }
    if (!state.result_package.empty()) {
        const std::wstring name = file_name_of(state.result_package);
        // The terminating null is counted, as CF_UNICODETEXT needs it: "a.zip" takes 6 characters,
        // 12 bytes.
        const size_t bytes = (name.size() + 1) * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        void* memory = block != nullptr ? GlobalLock(block) : nullptr;
        if (memory != nullptr) {
            std::memcpy(memory, name.c_str(), bytes);
            GlobalUnlock(block);
            // Emptied only once the block is filled, so a failed allocation does not reach this
            // call. It also makes the window the clipboard's owner before the data is set.
            EmptyClipboard();
            if (SetClipboardData(CF_UNICODETEXT, block) != nullptr) {
                state.name_on_clipboard = true;
            } else {
                // A refused block still belongs to this process and has to be freed here; an
                // accepted one belongs to the system and must not be.
                GlobalFree(block);
            }
        } else if (block != nullptr) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

} // namespace zel::app
