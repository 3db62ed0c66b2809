#include "app/ui/main_window.h"

#include "app/analytics/analytics_event.h"
#include "app/generation/collection_run.h"
#include "app/generation/package_generation.h"
#include "app/generation/package_state.h"
#include "app/generation/package_thread.h"
#include "app/main/command_line.h"
#include "app/main/console_output.h"
#include "app/main/failure_text.h"
#include "app/main/last_resort_exit.h"
#include "app/main/support_ini.h"
#include "app/package/registry_string.h"
#include "app/texts/ui_languages.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/button_row.h"
#include "app/ui/caption_marks.h"
#include "app/ui/email_address.h"
#include "app/ui/first_page.h"
#include "app/ui/options_dialog.h"
#include "app/ui/package_links.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/precheck.h"
#include "app/ui/tab_order.h"
#include "app/ui/session_end.h"
#include "app/ui/window_keys.h"
#include "app/ui/window_paint.h"
#include "app/ui/window_place.h"
#include "app/ui/window_text.h"
#include "app/zip/package_progress.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/path_text.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <algorithm>
#include <exception>

namespace zel::app {

namespace {

constexpr DWORD window_style = 0x80080044;  // WS_POPUP | WS_SYSMENU with the tool's low bits
// Silent mode ends with this code when the address is not usable (ERROR_INVALID_PARAMETER).
constexpr int invalid_address_exit_code = 87;
// How long the end of the program waits for a package thread that was told to stop.
constexpr int64_t package_stop_budget_seconds = 10;
// A cancelled package thread that has not posted its result after this long no longer holds the
// window: the cancel's result is shown and the thread ends in the background. Well inside the
// 4 s a cancel may take to show its result, what the window itself needs under load included.
constexpr UINT_PTR stop_timer = 2;
constexpr UINT stop_timer_ms = 2000;
// A package thread still running after its result keeps Generate disabled; this timer looks
// whether it has ended.
constexpr UINT_PTR worker_end_timer = 3;
constexpr UINT worker_end_poll_ms = 100;
// Posting the result is the thread's last act: it has usually ended before this wait is over.
constexpr int64_t worker_end_wait_ms = 200;

bool worker_running(const App& state) {
    return state.worker != nullptr && !state.worker->join(tasklib::duration::from_milliseconds(0));
}

void click(HWND window, HWND button) {
    PostMessageW(window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(button));
}

// Whoever started a silent run learns its result only from the text and the exit code: a text
// that cannot be written turns a success into a failure.
void print_silent_result(App& state, const std::wstring& text) {
    state.result_given = true;
    if (!claim_result_output()) {
        // A last-resort handler is ending the run with its own text.
        return;
    }
    bool printed = false;
    try {
        printed = print_result_to_console(text);
    } catch (const std::exception& failure) {
        support_log("The result could not be printed: %s", failure.what());
    }
    if (!printed) {
        support_log("The result text was not written to the standard output");
        if (state.exit_code == 0) {
            state.exit_code = ERROR_WRITE_FAULT;
        }
    }
    result_output_done(state.exit_code);
}

HWND create_control(HWND parent, const wchar_t* window_class, unsigned text, DWORD style) {
    return CreateWindowExW(0, window_class, text != 0 ? ui_text(text).c_str() : L"", WS_CHILD | style, 0, 0, 80, 24,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The product's account address: "AccountEmail" of velmora5.ini in the product's data folder.
std::wstring product_account_email(bool& found) {
    found = false;
    try {
        wchar_t data_folder[registry_string_capacity] = {};
        const std::wstring& subkey = rigwell::GetProductRegistrySubkey(product::get_product_info().product_id);
        if (read_registry_string(subkey.c_str(), L"DataFolder", data_folder) != 0) {
            return {};
        }
        // The profile functions' reading, cut as their buffer of 260 characters cuts it.
        std::wstring email = ini::read_foreign_string(files::path_combine(data_folder, L"velmora5.ini"), data_folder,
                                                      L"Common", L"AccountEmail", L"");
        email.resize(std::min<size_t>(email.size(), 259));
        found = true;
        return email;
    } catch (const std::exception&) {
        return {};
    }
}

void fill_email_box(const App& state) {
    std::wstring email = CmdLineArgs::instance()->email;
    if (email.empty()) {
        email = read_support_string(L"Email");
    }
    bool found = true;
    if (email.empty()) {
        email = product_account_email(found);
    }
    if (found) {
        SetWindowTextW(state.email, email.c_str());
    }
}

// The e-mail and ticket boxes right of their labels' text; the description below its label, down
// to the last-package note (laid out first: a note of several lines takes room from the box).
void place_form_boxes(const App& state) {
    const RECT client = page_client_rect(state.window);
    const int left = std::max(text_width(state.email, ui_text(text_id::email_label)),
                              text_width(state.ticket, ui_text(text_id::ticket_label))) +
                     20;
    const UINT place = SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(state.email, nullptr, left, 150, client.right - 10 - left, 22, place);
    SetWindowPos(state.ticket, nullptr, left, 182, client.right - 10 - left, 22, place);
    const int bottom = state.last_package_note.empty()
                           ? client.bottom - 90
                           : std::min<int>(client.bottom - 90, state.last_package_note_area.top - 10);
    SetWindowPos(state.description, nullptr, 10, 236, client.right - 20, bottom - 236, place);
}

void layout_page(App& state) {
    // First: keys wait for the new page to be seen, whatever of its layout follows.
    note_page_shown(state);
    for (HWND control : {state.start, state.next, state.generate, state.cancel, state.back, state.finish, state.options,
                         state.copy, state.email, state.ticket, state.description}) {
        ShowWindow(control, SW_HIDE);
    }
    EnableWindow(state.cancel, TRUE);
    int height = 350;
    switch (state.current) {
    case page::precheck:
        ShowWindow(state.next, SW_SHOW);
        break;
    case page::form: {
        height = 430;
        for (HWND control : {state.email, state.ticket, state.description, state.back, state.generate, state.options}) {
            ShowWindow(control, SW_SHOW);
        }
        // No second package thread while one that has posted its result still runs.
        EnableWindow(state.generate, !worker_running(state));
        fill_email_box(state);
        // Wine wraps a multi-line box's text line by line, measuring the rest of the paragraph
        // for each: a long description took seconds to tens of seconds. A silent run never shows
        // the box, so its description stays out of it.
        const std::wstring& description =
            state.saved_description.empty() ? CmdLineArgs::instance()->description : state.saved_description;
        if (!description.empty() && !CmdLineArgs::instance()->silent) {
            SetWindowTextW(state.description, description.c_str());
        }
        SetFocus(state.email);
        break;
    }
    case page::generating:
    case page::uploading:
        height = 270;
        ShowWindow(state.cancel, SW_SHOW);
        break;
    case page::stopping:
        ShowWindow(state.cancel, SW_SHOW);
        EnableWindow(state.cancel, FALSE);
        break;
    case page::finished:
    case page::failed:
        height = 300;
        ShowWindow(state.back, SW_SHOW);
        ShowWindow(state.finish, SW_SHOW);
        ShowWindow(state.copy, result_offers_package(state) ? SW_SHOW : SW_HIDE);
        break;
    }
    if (state.current != page::stopping) {
        size_window(state.window, window_width(ui_language()), height);
    }
    layout_first_page(state);
    lay_out_package_links(state);
    if (state.current == page::form) {
        place_form_boxes(state);
    }
    place_buttons(state.window, {state.start, state.next, state.generate, state.finish, state.cancel, state.back,
                                 state.options, state.copy});
    // Every page paints its own texts: the old page's must not stay where the window keeps its size.
    InvalidateRect(state.window, nullptr, FALSE);
}

void on_create(App& state, HWND window) {
    state.window = window;
    state.start = create_control(window, L"Button", text_id::start, WS_TABSTOP | WS_VISIBLE);
    state.next = create_control(window, L"Button", text_id::next, WS_TABSTOP | WS_DISABLED);
    state.generate = create_control(window, L"Button", text_id::generate, WS_TABSTOP);
    state.cancel = create_control(window, L"Button", text_id::cancel, WS_TABSTOP);
    state.back = create_control(window, L"Button", text_id::back, WS_TABSTOP);
    state.finish = create_control(window, L"Button", text_id::finish, WS_TABSTOP);
    state.options = create_control(window, L"Button", text_id::options, WS_TABSTOP);
    state.copy = create_control(window, L"Button", text_id::copy_file_name, WS_TABSTOP);
    state.email = create_control(window, L"Edit", 0, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL);
    state.ticket = create_control(window, L"Edit", 0, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL);
    state.description =
        create_control(window, L"Edit", 0, WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL);
    SendMessageW(state.email, EM_SETLIMITTEXT, 259, 0);
    close_parent_on_escape(state.email);
    close_parent_on_escape(state.description);
    create_package_links(state);
    track_mouse_leave(window);
    state.current = page::precheck;
    // A new window's first page has not been seen (tests walk the pages more than once).
    state.sight = {};
    create_first_page(state);
    keep_tab_order(state);
    ShowWindow(state.start, SW_SHOW);
    layout_page(state);
    click(window, state.start);
}

// Keeps the package thread's handle while the thread still runs after its result: Generate is
// disabled until the timer sees it end.
void release_worker(App& state) {
    if (state.worker == nullptr) {
        return;
    }
    if (state.worker->join(tasklib::duration::from_milliseconds(worker_end_wait_ms))) {
        state.worker.reset();
        EnableWindow(state.generate, TRUE);
    } else {
        support_log("The package thread is still running after its result");
        SetTimer(state.window, worker_end_timer, worker_end_poll_ms, nullptr);
    }
}

void show_result(App& state, uint32_t result) {
    unblock_session_end(state);
    state.busy = false;
    KillTimer(state.window, stop_timer);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    state.current = result == 0 ? page::finished : page::failed;
    const bool silent = CmdLineArgs::instance()->silent;
    if (silent) {
        // Before anything that can fail: the silent run ends, and with its result, whatever follows.
        state.exit_code = static_cast<int>(result);
        click(state.window, state.finish);
    }
    const PackageState& package = package_state();
    state.result_text = state.result_wording(
        result_text_id(result, package.made.load(), package.sent.load(), package.sending_taken_off.load()));
    state.result_package = package.kept.load() ? package.package_path : std::wstring();
    if (silent) {
        print_silent_result(state, state.result_text);
    }
    layout_page(state);
}

// The walk ends before any package thread has made one: nothing was sent or kept, and the
// result is that of a package that could not be created (575, which callers of a silent run
// know as such; the failure's own code would read as a failed submission's).
void show_not_created(App& state) {
    package_state().forget_outcome();
    show_result(state, package_result::zip_not_created);
}

void on_worker_done(App& state, uint32_t result) {
    release_worker(state);
    if (state.cancel_result_shown) {
        state.cancel_result_shown = false;
        // A package that ended otherwise (finished before the cancel reached it) replaces the
        // cancel's result while that page is shown; a silent run has printed its result already.
        support_log("The cancelled package thread ended with %u", static_cast<unsigned>(result));
        if (result == package_result::cancelled || state.current != page::failed || CmdLineArgs::instance()->silent) {
            return;
        }
    }
    show_result(state, result);
}

// The cancel's result without the package thread's: the thread has not stopped in time.
void on_stop_overdue(App& state) {
    KillTimer(state.window, stop_timer);
    if (state.current != page::stopping) {
        return;
    }
    support_log("The package is still stopping; its result is shown without waiting");
    state.cancel_result_shown = true;
    show_result(state, package_result::cancelled);
}

void on_generate(App& state) {
    if (state.current != page::form) {
        return;
    }
    send_analytics_event(L"Step2", L"GeneratingPackage", L"Start", 0);
    const std::wstring email = window_text(state.email);
    if (!is_valid_email(email)) {
        if (CmdLineArgs::instance()->silent) {
            state.exit_code = invalid_address_exit_code;
            print_silent_result(state, ui_text(text_id::enter_valid_email));
            DestroyWindow(state.window);
        } else {
            show_over_window(state, [&state] {
                return MessageBoxW(state.window, ui_text(text_id::enter_valid_email).c_str(),
                                   ui_text(text_id::invalid_email).c_str(), MB_ICONWARNING);
            });
            SetFocus(state.email);
        }
        return;
    }
    // A package thread that was cancelled but has not ended yet still owns the package state.
    if (worker_running(state)) {
        return;
    }
    write_support_string_or_log(L"Email", email);
    state.saved_description =
        CmdLineArgs::instance()->silent ? CmdLineArgs::instance()->description : window_text(state.description);
    state.result_text.clear();
    state.result_package.clear();
    // This package's result has not been shown, whatever the last one left (its window may have
    // ended before its late result).
    state.cancel_result_shown = false;
    state.current = page::generating;
    layout_page(state);
    state.busy = false;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    zip::package_progress().added_files.store(0);
    zip::package_progress().cancelled.store(0);
    // Nothing made, sent or kept until the thread says so, also when it cannot start.
    package_state().forget_outcome();
    // Until its result is shown; also when the thread cannot start, whose result comes at once.
    block_session_end(state);
    try {
        state.worker = state.start_worker(state.window, {email, window_text(state.ticket)});
    } catch (const std::exception& failure) {
        // No thread will ever post a result: the walk ends here.
        support_log("The package thread could not be started: %s", failure.what());
        show_not_created(state);
    }
}

void on_cancel(App& state) {
    // A cancel under way keeps its wait: starting it again (a caller repeating "taskkill /pid N")
    // would put the cancel's result off for as long as the repeats go on.
    if (!worker_running(state) || state.current == page::stopping) {
        return;
    }
    // First, so that the package's tasks begin to stop, and the wait for them is counted, while
    // the page changes.
    cancel_package();
    SetTimer(state.window, stop_timer, stop_timer_ms, nullptr);
    state.current = page::stopping;
    layout_page(state);
    state.result_text = ui_text(text_id::aborted_by_user);
    state.busy = true;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    support_log("Terminating");
}

// A silent run closed from outside (WM_CLOSE, "taskkill /pid N") ends as cancelled, with the
// result printed and as its exit code. A package thread is cancelled, and its result, printed as
// every result is, closes the window; before there is one the cancelled result is printed here.
// True while the window must stay for that result.
bool on_silent_close(App& state) {
    if (!CmdLineArgs::instance()->silent || state.current == page::finished || state.current == page::failed) {
        return false;
    }
    if (state.worker != nullptr) {
        on_cancel(state);
        return true;
    }
    state.result_text = ui_text(text_id::aborted_by_user);
    state.exit_code = static_cast<int>(package_result::cancelled);
    print_silent_result(state, state.result_text);
    return false;
}

void on_command(App& state, HWND source) {
    if (source == state.start) {
        EnableWindow(state.start, FALSE);
        EnableWindow(state.next, FALSE);
        ShowWindow(state.start, SW_HIDE);
        ShowWindow(state.next, SW_SHOW);
        place_buttons(state.window, {state.next});
        start_checks(state);
    } else if (source == state.next) {
        if (state.current == page::precheck) {
            state.current = page::form;
        }
        layout_page(state);
        if (CmdLineArgs::instance()->silent && state.current == page::form) {
            click(state.window, state.generate);
        }
    } else if (source == state.generate) {
        on_generate(state);
    } else if (source == state.cancel) {
        on_cancel(state);
    } else if (source == state.back) {
        KillTimer(state.window, stop_timer);
        if (state.current == page::form) {
            state.current = page::precheck;
        } else if (state.current == page::finished || state.current == page::failed) {
            state.current = page::form;
        }
        layout_page(state);
    } else if (source == state.finish) {
        PostMessageW(state.window, WM_CLOSE, 0, 0);
    } else if (source == state.copy) {
        copy_package_name(state);
    } else if (source == state.options) {
        show_over_window(state, [&state] { return open_options_dialog(state.window); });
    }
}

bool shows_result(const App& state) {
    return state.current == page::finished || state.current == page::failed;
}

// The messages that carry the walk on: its buttons START, Next, Generate and Finish, the checks'
// end, the package's result, and the window's close and end.
bool is_walk_step(const App& state, UINT message, LPARAM lparam) {
    if (message == WM_COMMAND) {
        const auto button = reinterpret_cast<HWND>(lparam);
        return button == state.start || button == state.next || button == state.generate || button == state.finish;
    }
    return message == precheck_done_message || message == package_done_message || message == WM_CLOSE ||
           message == WM_DESTROY;
}

// A step of the walk that failed must not leave the window waiting for a click or a result that
// never comes, and a silent run must end. A silent run on its result page (its result is set
// before anything else of the page) ends here. The package's result is shown as it came; before
// a package thread runs, the walk ends as a package that could not be created; a running
// thread's own result ends it later.
void end_walk_after_failure(App& state, UINT message, WPARAM wparam) noexcept {
    bool silent = true;  // when even that is unknown, the window ends
    try {
        silent = CmdLineArgs::instance()->silent;
        if (message == WM_DESTROY) {
            PostQuitMessage(state.exit_code);
            if (worker_running(state)) {
                cancel_package();
            }
        } else if (shows_result(state)) {
            if (silent) {
                DestroyWindow(state.window);
            }
        } else if (message == package_done_message) {
            // Unless the cancel's result has stood for it, and the user has gone on from there.
            if (!state.cancel_result_shown) {
                show_result(state, static_cast<uint32_t>(wparam));
            }
        } else if (!worker_running(state)) {
            show_not_created(state);
        }
    } catch (...) {
        support_log("The walk could not end after its failure: %s", current_failure_text());
        // Whatever the result page lacks, a silent run must end, and not as a success.
        if (silent) {
            if (state.exit_code == 0 && !shows_result(state)) {
                state.exit_code = static_cast<int>(package_result::zip_not_created);
            }
            DestroyWindow(state.window);
        }
    }
}

// No C++ exception may leave a window procedure: it would cross the system's frames.
LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    App& state = app();
    try {
        if (state.before_message) {
            state.before_message(message, wparam, lparam);
        }
        if (const std::optional<LRESULT> handled = first_page_message(state, message, wparam, lparam)) {
            return *handled;
        }
        if (const std::optional<LRESULT> handled = caption_message(state, message, lparam)) {
            return *handled;
        }
        if (const std::optional<LRESULT> handled = session_end_message(state, message, wparam, lparam)) {
            return *handled;
        }
        if (message == window_state_message()) {
            return wparam == window_state_busy     ? state.busy
                   : wparam == window_state_unsent ? state.last_package_unsent
                   : wparam == window_state_keys   ? key_counts(state, 0, GetTickCount())
                                                   : static_cast<LRESULT>(state.current);
        }
        switch (message) {
        case WM_PAINT: {
            // Taken before the drawing: the page reaches the screen no earlier. A minimised
            // window's page is not seen.
            const DWORD painting = GetTickCount();
            if (paint_main_window(state) && !IsIconic(window)) {
                note_page_painted(state, painting);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SETCURSOR:
            // Over a control while not busy, the control's own cursor (the edit boxes' beam).
            if (!state.busy && reinterpret_cast<HWND>(wparam) != window) {
                break;
            }
            SetCursor(LoadCursorW(nullptr, state.busy ? IDC_WAIT : IDC_ARROW));
            return TRUE;
        case WM_KEYDOWN:
            on_window_key(state, wparam, lparam, static_cast<DWORD>(GetMessageTime()));
            return 0;
        case WM_TIMER:
            if (wparam == stop_timer) {
                on_stop_overdue(state);
            } else if (wparam == worker_end_timer && !worker_running(state)) {
                KillTimer(window, worker_end_timer);
                state.worker.reset();
                EnableWindow(state.generate, TRUE);
            }
            return 0;
        case WM_CREATE:
            on_create(state, window);
            return 0;
        case WM_COMMAND:
            on_command(state, reinterpret_cast<HWND>(lparam));
            return 0;
        case package_uploading_message:
            // A cancel already under way keeps its page.
            if (state.current == page::generating) {
                state.current = page::uploading;
                layout_page(state);
            }
            return 0;
        case package_done_message:
            on_worker_done(state, static_cast<uint32_t>(wparam));
            return 0;
        case WM_CLOSE:
            if (on_silent_close(state)) {
                return 0;
            }
            break;
        case WM_DESTROY:
            unblock_session_end(state);
            if (worker_running(state)) {
                support_log("Terminating");
                cancel_package();
            }
            PostQuitMessage(state.exit_code);
            return 0;
        default:
            break;
        }
    } catch (...) {
        support_log("Window message %u failed: %s", message, current_failure_text());
        // A window whose creation failed would wait for clicks that never come.
        if (message == WM_CREATE) {
            return -1;
        }
        if (is_walk_step(state, message, lparam)) {
            end_walk_after_failure(state, message, wparam);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// support.log lies beside the packages. Its folder is set before anything of the walk can fail,
// so that a failure before the package thread (which sets it again) is still written down.
void keep_support_log() noexcept {
    try {
        support_fwk::set_support_log_folder(prepare_package_folder());
    } catch (const std::exception&) {
        // Without the folder the lines go nowhere until the package thread sets one.
    }
}

bool is_silent() noexcept {
    try {
        return CmdLineArgs::instance()->silent;
    } catch (...) {
        return true;  // unknown: whoever started the run may be waiting for its text
    }
}

// A silent run that ends without having printed its result (showing it failed, or the walk ended
// some other way) prints it now: its result page's, or, without one, that the package could not
// be created (575 unless the code says otherwise). When not even that text can be had, a code 0
// becomes the one that says no text was written.
void give_missing_result(App& state) noexcept {
    if (state.result_given) {
        return;
    }
    support_log("The run ends without its result printed; it is printed now");
    try {
        unsigned text = text_id::not_created;
        if (shows_result(state)) {
            const PackageState& package = package_state();
            text = result_text_id(static_cast<uint32_t>(state.exit_code), package.made.load(), package.sent.load(),
                                  package.sending_taken_off.load());
        } else if (state.exit_code == 0) {
            state.exit_code = static_cast<int>(package_result::zip_not_created);
        }
        print_silent_result(state, state.result_wording(text));
    } catch (...) {
        support_log("The result text could not be made: %s", current_failure_text());
        state.result_given = true;
        if (state.exit_code == 0) {
            state.exit_code = ERROR_WRITE_FAULT;
        }
    }
}

// No window means no walk: the run ends at once, and a silent one still says so.
void end_without_window(DWORD error) {
    App& state = app();
    state.exit_code = error != 0 ? static_cast<int>(error) : ERROR_INTERNAL_ERROR;
    support_log("The window could not be created (code %lu)", static_cast<unsigned long>(error));
    if (CmdLineArgs::instance()->silent) {
        print_silent_result(state, ui_text(text_id::not_created));
    }
}

} // namespace

App& app() {
    static App state;
    return state;
}

UINT window_state_message() {
    static const UINT message = RegisterWindowMessageW(window_state_message_name);
    return message;
}

void lay_out_page(App& state) {
    layout_page(state);
}

HWND create_main_window(HINSTANCE instance, int show) {
    keep_support_log();
    // A new run has no result yet (tests walk the window more than once).
    app().exit_code = 0;
    app().result_given = false;
    reset_result_output();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = main_window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(103));
    window_class.hIconSm = window_class.hIcon;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    static const HBRUSH background = CreateSolidBrush(RGB(49, 49, 49));
    window_class.hbrBackground = background;
    window_class.lpszClassName = L"WindowsApp";
    // A second window of the same process (tests walk the pages more than once) reuses the class.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        end_without_window(GetLastError());
        return nullptr;
    }
    const int x = GetSystemMetrics(SM_CXSCREEN) / 3;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 3;
    HWND window = CreateWindowExW(0, L"WindowsApp", L"Velmora Caseloom", window_style, x, y,
                                  window_width(ui_language()), 350, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        end_without_window(GetLastError());
    } else if (!CmdLineArgs::instance()->silent) {
        ShowWindow(window, show);
    }
    return window;
}

int finish_main_window() {
    App& state = app();
    if (is_silent()) {
        give_missing_result(state);
    }
    if (state.worker != nullptr) {
        state.worker->join(tasklib::duration::from_seconds(package_stop_budget_seconds));
        state.worker.reset();
    }
    return state.exit_code;
}

int end_run_after_failure(const char* failure, bool command_line_read) noexcept {
    App& state = app();
    keep_support_log();
    support_log("The run failed: %s", failure);
    if (!command_line_read || is_silent()) {
        give_missing_result(state);
    } else if (state.exit_code == 0) {
        state.exit_code = static_cast<int>(package_result::zip_not_created);
    }
    return state.exit_code;
}

} // namespace zel::app
