/*
 * Builds the pre-check page and keeps it in step with the window's current page, the UI language
 * and the progress of the checks. Window creation runs create_first_page, which makes the fonts,
 * pictures and controls before load_texts fills them; page layouts then go through
 * layout_first_page, which shows or hides them. start_checks hands the page's view to the
 * pre-check, and first_page_message takes timer ticks, the end of the checks and the controls'
 * notifications from the window procedure. They all share state.page0, so create_first_page must
 * come first.
 */
#include "app/ui/first_page.h"

#include "app/main/command_line.h"
#include "app/texts/ui_languages.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/caption_marks.h"
#include "app/ui/links/article_link.h"
#include "app/ui/links/hyperlink.h"
#include "app/ui/links/link_opener.h"
#include "app/ui/paint/spinner.h"
#include "app/ui/panels/details_link.h"
#include "app/ui/precheck.h"
#include "app/ui/precheck/precheck_lines.h"
#include "app/ui/window_place.h"
#include "app/ui/window_text.h"

#include <richedit.h>

#include <utility>
#include <vector>

namespace zel::app {

namespace {

constexpr int window_height = 350;
constexpr int panel_height = 40;
constexpr int precheck_tick_ms = 30;

// A negative height asks for the character height without internal leading: at 96 dots per inch,
// -13 is 13 * 72 / 96 = 9.75 points and -16 is 12.
HFONT segoe_ui(int height) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, L"Segoe UI");
}

HBITMAP load_bitmap(int id) {
    return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
}

// Shared icons belong to the system: never destroyed here.
HICON load_icon(int id, int size) {
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED));
}

BOOL CALLBACK give_font(HWND control, LPARAM font) {
    SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    return TRUE;
}

void panels_idle(first_page& page) {
    page.status.set_state(panel_state::idle);
    page.compatibility.set_state(panel_state::idle);
}

// Clearing first keeps a repeated layout from adding the same description again.
void write_descriptions(first_page& page) {
    page.status.clear_details();
    page.status.append([] { return description_line(text_id::version_description); });
    page.compatibility.clear_details();
    page.compatibility.append([] { return description_line(text_id::compatibility_description); });
}

void on_precheck_done(App& state) {
    EnableWindow(state.start, TRUE);
    EnableWindow(state.next, TRUE);
    KillTimer(state.window, progress_timer);
    SetFocus(state.window);
    InvalidateRect(state.window, nullptr, FALSE);
    // Next is already enabled when a silent run's click goes out. The click is posted, not sent,
    // so this handler finishes before the page changes; on_command knows the button by the handle
    // in lParam.
    if (CmdLineArgs::instance()->silent) {
        PostMessageW(state.window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(state.next));
    }
}

// Closing the list gives the focus back to the window, so that keys go there again. Only a changed
// selection goes further, and choosing the language already in use rewrites nothing.
void on_language_box(App& state, WORD code) {
    first_page& page = *state.page0;
    if (code == CBN_CLOSEUP) {
        SetFocus(state.window);
        return;
    }
    if (code != CBN_SELCHANGE) {
        return;
    }
    const LRESULT item = SendMessageW(page.language_box, CB_GETCURSEL, 0, 0);
    const auto language = static_cast<LANGID>(SendMessageW(page.language_box, CB_GETITEMDATA, item, 0));
    if (item == CB_ERR || language == ui_language()) {
        return;
    }
    set_ui_language(language);
    // The checks' results stay as they are, written again in the new language: the page's
    // layout would put the descriptions in their place.
    std::vector<details_line> status_lines = page.status.details_lines();
    std::vector<details_line> compatibility_lines = page.compatibility.details_lines();
    load_texts(state);
    lay_out_page(state);
    page.status.rewrite(std::move(status_lines));
    page.compatibility.rewrite(std::move(compatibility_lines));
    InvalidateRect(state.window, nullptr, FALSE);
}

LRESULT on_notify(App& state, const NMHDR& header, LPARAM lparam) {
    first_page& page = *state.page0;
    status_panel* panel = header.hwndFrom == page.status.details()          ? &page.status
                          : header.hwndFrom == page.compatibility.details() ? &page.compatibility
                                                                            : nullptr;
    if (panel == nullptr) {
        return 0;
    }
    if (header.code == EN_REQUESTRESIZE) {
        panel->resize_details(reinterpret_cast<const REQRESIZE*>(lparam)->rc);
    } else if (header.code == EN_LINK) {
        const auto* link = reinterpret_cast<const ENLINK*>(lparam);
        // EN_LINK also comes for other mouse messages over the link; acting on the button's
        // release alone opens it once per click.
        if (link->msg == WM_LBUTTONUP) {
            open_link(text_of_box_range(window_text(header.hwndFrom), link->chrg.cpMin, link->chrg.cpMax));
        }
    }
    return 0;
}

// The window's own thread owns its timers: while a package is made the large spinner turns;
// the first page's timer belongs to the pre-check (START starts it, its end stops it).
void keep_progress_timer(const App& state) {
    // A layout during the checks, as after a language choice, must leave their timer running. On
    // the spinner's pages, setting the same id again replaces the timer, so going from generating
    // to uploading does not add a second one.
    switch (state.current) {
    case page::precheck:
        break;
    case page::generating:
    case page::uploading:
    case page::stopping:
        SetTimer(state.window, progress_timer, precheck_tick_ms, nullptr);
        break;
    case page::form:
    case page::finished:
    case page::failed:
        KillTimer(state.window, progress_timer);
        break;
    }
}

void turn_large_spinner(App& state) {
    state.spinner_frame = next_spinner_frame(state.spinner_frame);
    RECT client{};
    GetClientRect(state.window, &client);
    const RECT square{client.right / 2 - 18, 160, client.right / 2 + 18, 196};
    InvalidateRect(state.window, &square, FALSE);
}

} // namespace

// Needs state.window and the buttons, whose texts load_texts sets. The language box and help link
// are made before EnumChildWindows so that they get the font too; the panels come after it and are
// handed the font themselves.
void create_first_page(App& state) {
    state.page0 = std::make_shared<first_page>();
    first_page& page = *state.page0;
    const HWND window = state.window;
    page.font.reset(segoe_ui(-13));
    page.title_font.reset(segoe_ui(-16));
    page.logo.reset(load_bitmap(143));
    page.header_picture.reset(load_bitmap(152));
    page.passed_mark.reset(load_bitmap(166));
    page.failed_mark.reset(load_bitmap(167));
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    page.language_box = CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                        10, window_height - 38, 110, 155, window, nullptr, instance, nullptr);
    page.help_link = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_NOTIFY, 130, window_height - 35, 10, 10, window,
                                     nullptr, instance, nullptr);
    SetWindowLongPtrW(page.help_link, GWLP_USERDATA, static_cast<LONG_PTR>(link_background));
    EnumChildWindows(window, give_font, reinterpret_cast<LPARAM>(page.font.get()));
    const HICON program_icon = load_icon(103, 32);
    page.status.create(window, {program_icon, program_icon, program_icon, 32, 32}, page.font.get());
    page.compatibility.create(window, {load_icon(163, 36), load_icon(164, 36), load_icon(165, 36), 36, 36},
                              page.font.get());
    // The view gets the addresses of panels that live in the same first_page, so that object must
    // stay in place for as long as the view is used.
    page.view.attach(window, &page.status, &page.compatibility);
    load_texts(state);
}

// Resizing comes first because the panels' rectangles are derived from the new client width. This
// runs at creation and again after a language choice, so everything in it must bear repeating.
void load_texts(App& state) {
    first_page& page = *state.page0;
    size_window(state.window, window_width(ui_language()), window_height);
    const RECT client = page_client_rect(state.window);
    const std::pair<HWND, unsigned> buttons[] = {
        {state.start, text_id::start}, {state.finish, text_id::finish},     {state.next, text_id::next},
        {state.back, text_id::back},   {state.generate, text_id::generate}, {state.cancel, text_id::cancel},
        {state.options, text_id::options}, {state.copy, text_id::copy_file_name},
    };
    for (const auto& [button, text] : buttons) {
        SetWindowTextW(button, ui_text(text).c_str());
    }
    // With a client area from 0 to 600, the status panel spans 10 to 590 across and 150 to 190
    // down; the compatibility panel has the same width, from 200 to 240.
    const RECT status_rect{client.left + 10, 150, client.right - 10, 150 + panel_height};
    const RECT compatibility_rect{status_rect.left, status_rect.bottom + 10, status_rect.right,
                                  status_rect.bottom + 10 + panel_height};
    page.status.set_title(ui_text(text_id::status_check));
    page.status.set_rect(status_rect);
    page.compatibility.set_title(ui_text(text_id::compatibility_check));
    page.compatibility.set_rect(compatibility_rect);
    SendMessageW(page.language_box, CB_RESETCONTENT, 0, 0);
    for (const language_item& item : language_items) {
        // The box does not sort, so the entries keep the order of language_items; the language
        // stored with each entry is what on_language_box reads back.
        const LRESULT index = SendMessageW(page.language_box, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(ui_text(item.name_id).c_str()));
        SendMessageW(page.language_box, CB_SETITEMDATA, index, item.language);
    }
    // The reset dropped the selection. Setting it by message sends no CBN_SELCHANGE, so
    // on_language_box is not entered again.
    SendMessageW(page.language_box, CB_SETCURSEL, language_item_index(ui_language()), 0);
}

void layout_first_page(App& state) {
    // The timer is settled before the early return below, since the other pages depend on it too.
    keep_progress_timer(state);
    first_page& page = *state.page0;
    const bool shown = state.current == page::precheck;
    for (HWND control : {page.language_box, page.help_link}) {
        ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
    }
    for (status_panel* panel : {&page.status, &page.compatibility}) {
        ShowWindow(panel->link(), shown && panel->state() == panel_state::failed ? SW_SHOW : SW_HIDE);
        ShowWindow(panel->details(), SW_HIDE);
    }
    if (!shown) {
        return;
    }
    const RECT client = page_client_rect(state.window);
    SetWindowPos(page.language_box, nullptr, 10, client.bottom - 38, 110, 155, SWP_NOZORDER | SWP_NOACTIVATE);
    const std::wstring help = ui_text(text_id::about);
    create_hyperlink(state.window, page.help_link, help, article_link(support_article::support_file));
    SetWindowPos(page.help_link, nullptr, 130, client.bottom - 35, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    fit_static_to_text(page.help_link, help);
    // The link is as wide as its text and a little more, so that its last letter is not cut.
    RECT link{};
    GetWindowRect(page.help_link, &link);
    SetWindowPos(page.help_link, nullptr, 0, 0, link.right - link.left + 10, link.bottom - link.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    write_descriptions(page);
}

// The panels are reset before the thread starts, so that its results are not wiped. The pointer
// handed over points at the view but shares ownership of the whole first_page, because the panels
// the view writes to live there.
void start_checks(App& state) {
    first_page& page = *state.page0;
    panels_idle(page);
    SetTimer(state.window, progress_timer, precheck_tick_ms, nullptr);
    // The thread keeps the page alive: a window closed during the checks must not take it away.
    start_precheck(std::shared_ptr<precheck_view>(state.page0, &page.view));
}

// A value ends the window procedure's handling with that result; an empty optional passes the
// message on to its other handlers.
std::optional<LRESULT> first_page_message(App& state, UINT message, WPARAM wparam, LPARAM lparam) {
    if (state.page0 == nullptr) {
        return std::nullopt;
    }
    first_page& page = *state.page0;
    switch (message) {
    case WM_TIMER:
        // The window's other timers go on to the main window's own WM_TIMER case.
        if (wparam != progress_timer) {
            break;
        }
        if (state.current == page::precheck) {
            page.status.tick();
            page.compatibility.tick();
        } else {
            turn_large_spinner(state);
        }
        return 0;
    case precheck_done_message:
        on_precheck_done(state);
        return 0;
    case WM_NOTIFY:
        return on_notify(state, *reinterpret_cast<const NMHDR*>(lparam), lparam);
    case WM_MOUSEMOVE:
        if (state.current == page::precheck) {
            // Cast through short so that a position left of or above the client area stays
            // negative: 0xFFFF becomes -1, not 65535.
            const POINT pointer{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            const RECT marks = caption_marks_area(page_client_rect(state.window).right);
            page.status.hover(pointer, marks);
            page.compatibility.hover(pointer, marks);
        }
        break;
    case WM_COMMAND:
        if (lparam != 0 && reinterpret_cast<HWND>(lparam) == page.language_box) {
            on_language_box(state, HIWORD(wparam));
            return 0;
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace zel::app
