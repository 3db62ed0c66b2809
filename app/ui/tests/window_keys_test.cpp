// The keys of the window's pages: a key clicks the button its page gives it, and never a button
// that cannot be pressed (Next while the checks run, Generate while a package thread lingers,
// Cancel while stopping); a held key's repeats press nothing, on the window nor in the boxes
// where Escape closes it; nor does a key pressed before its page had been seen for the
// double-click time (a second Enter 120 ms after the one that pressed Generate), on the window,
// on a button reached by Tab or in a box.
#include "app/ui/first_page.h"
#include "app/ui/main_window.h"
#include "app/ui/page_sight.h"
#include "app/ui/tab_order.h"
#include "app/ui/window_keys.h"
#include "app/ui/tests/options_dialog_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

namespace {

using zel::app::page;

// A hidden window with the buttons the keys click; a click arrives as a posted WM_COMMAND.
class WindowKeys : public testing::Test {
protected:
    void SetUp() override {
        state_.window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(state_.window, nullptr);
        for (HWND* button : {&state_.start, &state_.next, &state_.generate, &state_.cancel, &state_.back,
                             &state_.finish}) {
            *button = CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, state_.window, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
            ASSERT_NE(*button, nullptr);
        }
    }

    void TearDown() override { DestroyWindow(state_.window); }

    // The button the key clicked, or null; a WM_CLOSE is reported as the window itself. Unless
    // said otherwise the page was painted at tick 0, long before the key.
    HWND press(WPARAM key, LPARAM flags = fresh, DWORD key_time = long_after) {
        zel::app::on_window_key(state_, key, flags, key_time);
        return taken();
    }

    // The key as the system brings it to the control: posted and taken from the queue, so that
    // the control reads the key's time from its message.
    static void deliver(HWND control, WPARAM key, LPARAM flags) {
        PostMessageW(control, WM_KEYDOWN, key, flags);
        MSG message;
        while (PeekMessageW(&message, control, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }

    // What the window was asked to do since the last look.
    HWND taken() {
        HWND clicked = nullptr;
        MSG message;
        while (PeekMessageW(&message, state_.window, 0, 0, PM_REMOVE)) {
            if (message.message == WM_COMMAND) {
                clicked = reinterpret_cast<HWND>(message.lParam);
            } else if (message.message == WM_CLOSE) {
                clicked = state_.window;
            }
        }
        return clicked;
    }

    // WM_KEYDOWN's flags: a first press (repeat count 1), and a held key's repeat (bit 30 set).
    static constexpr LPARAM fresh = 1;
    static constexpr LPARAM repeated = 1 | (LPARAM{1} << 30);
    static constexpr DWORD long_after = 100000;  // ms after the page was painted

    zel::app::App state_ = seen_long_ago();

    static zel::app::App seen_long_ago() {
        zel::app::App state;
        state.sight = {0, true, 0};
        return state;
    }
};

// The process's window state (which the controls' keys read) seen since the tick count given,
// for as long as this lives.
class process_page_seen {
public:
    explicit process_page_seen(DWORD since) : saved_(zel::app::app().sight) {
        zel::app::app().sight = {static_cast<int>(zel::app::app().current), true, since};
    }
    ~process_page_seen() { zel::app::app().sight = saved_; }
    process_page_seen(const process_page_seen&) = delete;
    process_page_seen& operator=(const process_page_seen&) = delete;

private:
    zel::app::page_sight saved_;
};

// A tick count this many milliseconds ago.
DWORD ago(DWORD ms) {
    return GetTickCount() - ms;
}

// Whether a key was meant for the page shown, from its flags and time, the page's paint and the
// double-click time.
TEST(PageSight, KeyCountsOnlyOnceThePageHasBeenSeenForTheDoubleClickTime) {
    constexpr LPARAM fresh = 1;
    constexpr LPARAM repeated = 1 | (LPARAM{1} << 30);
    const struct {
        const char* label;
        bool seen;
        DWORD seen_at;
        DWORD key_time;
        LPARAM flags;
        DWORD settle;
        bool expected;
    } rows[] = {
        {"page not painted since it changed", false, 0, 100000, fresh, 500, false},
        {"second press 120 ms after the paint", true, 1000, 1120, fresh, 500, false},
        {"just under the double-click time", true, 1000, 1499, fresh, 500, false},
        {"at the double-click time", true, 1000, 1500, fresh, 500, true},
        {"after a pause", true, 1000, 6000, fresh, 500, true},
        {"pressed before the paint, handled after it", true, 1000, 900, fresh, 500, false},
        {"pressed long before the paint (a queue seconds long)", true, 100000, 40000, fresh, 500, false},
        {"a held key's repeat, long after", true, 1000, 6000, repeated, 500, false},
        {"a longer double-click time the user chose", true, 1000, 1600, fresh, 900, false},
        {"after the user's longer double-click time", true, 1000, 1900, fresh, 900, true},
        {"no double-click time: at the paint", true, 1000, 1000, fresh, 0, true},
        // The registry takes any double-click time; no person's double click is slower than 900 ms.
        {"a double-click time of 20 s, 899 ms after", true, 1000, 1899, fresh, 20000, false},
        {"a double-click time of 20 s, 900 ms after", true, 1000, 1900, fresh, 20000, true},
        {"tick count wrapped, 768 ms after", true, 0xFFFFFF00, 0x00000200, fresh, 500, true},
        {"tick count wrapped, 272 ms after", true, 0xFFFFFF00, 0x00000010, fresh, 500, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const zel::app::page_sight sight{1, row.seen, row.seen_at};
        EXPECT_EQ(zel::app::key_meant_for_page(sight, row.flags, row.key_time, row.settle), row.expected);
    }
}

// A dialog over the window that closed changes what the user sees: a page seen counts as seen from
// the dialog's end; a page not seen yet waits for its paint.
TEST(PageSight, SeenAgainFromTheEndOfADialogOverIt) {
    zel::app::page_sight sight{1, true, 1000};
    zel::app::view_changed(sight, 9000);
    EXPECT_TRUE(sight.seen);
    EXPECT_EQ(sight.seen_at, 9000u);
    EXPECT_FALSE(zel::app::key_meant_for_page(sight, 1, 9120, 500));
    EXPECT_TRUE(zel::app::key_meant_for_page(sight, 1, 9500, 500));
    zel::app::page_sight unseen{2, false, 0};
    zel::app::view_changed(unseen, 9000);
    EXPECT_FALSE(unseen.seen);
}

// A page is seen from its first paint after it changed; laid out again, the same page keeps it.
TEST(PageSight, SeenFromTheFirstPaintOfANewPage) {
    zel::app::page_sight sight;
    zel::app::page_shown(sight, 2);
    EXPECT_FALSE(sight.seen);
    zel::app::page_painted(sight, 1000);
    zel::app::page_painted(sight, 3000);  // the spinner's repaints
    EXPECT_TRUE(sight.seen);
    EXPECT_EQ(sight.seen_at, 1000u);
    zel::app::page_shown(sight, 2);
    EXPECT_TRUE(sight.seen);
    EXPECT_EQ(sight.seen_at, 1000u);
    zel::app::page_shown(sight, 5);
    EXPECT_FALSE(sight.seen);
    zel::app::page_painted(sight, 4000);
    EXPECT_EQ(sight.seen_at, 4000u);
}

TEST_F(WindowKeys, KeyClicksItsPagesButtonOnlyWhileItCanBePressed) {
    zel::app::App& s = state_;
    const struct {
        const char* label;
        page current;
        WPARAM key;
        bool start_shown;
        HWND disabled;  // the one button disabled in this row, or null
        HWND expected;  // what the key clicks; the window for WM_CLOSE
        LPARAM flags = fresh;
    } rows[] = {
        {"checks not run: START", page::precheck, VK_RETURN, true, s.next, s.start},
        {"checks running: Next disabled", page::precheck, VK_RETURN, false, s.next, nullptr},
        {"checks over: Next", page::precheck, VK_RETURN, false, nullptr, s.next},
        {"form: Generate", page::form, VK_RETURN, false, nullptr, s.generate},
        {"form, package thread lingering: Generate disabled", page::form, VK_RETURN, false, s.generate, nullptr},
        {"generating: Escape cancels", page::generating, VK_ESCAPE, false, nullptr, s.cancel},
        {"stopping: Enter does nothing", page::stopping, VK_RETURN, false, s.cancel, nullptr},
        {"stopping: Backspace does nothing", page::stopping, VK_BACK, false, s.cancel, nullptr},
        {"stopping: Escape closes", page::stopping, VK_ESCAPE, false, s.cancel, s.window},
        {"result: Enter finishes", page::finished, VK_RETURN, false, nullptr, s.finish},
        {"result: Backspace goes back", page::failed, VK_BACK, false, nullptr, s.back},
        // A held key: its first press counted, its repeats press nothing on the page it led to.
        {"checks over: repeated Enter", page::precheck, VK_RETURN, false, nullptr, nullptr, repeated},
        {"form: repeated Enter", page::form, VK_RETURN, false, nullptr, nullptr, repeated},
        {"form: repeated Escape", page::form, VK_ESCAPE, false, nullptr, nullptr, repeated},
        {"generating: repeated Enter", page::generating, VK_RETURN, false, nullptr, nullptr, repeated},
        {"uploading: repeated Enter", page::uploading, VK_RETURN, false, nullptr, nullptr, repeated},
        {"uploading: repeated Escape", page::uploading, VK_ESCAPE, false, nullptr, nullptr, repeated},
        {"result: repeated Enter", page::finished, VK_RETURN, false, nullptr, nullptr, repeated},
        {"result: repeated Backspace", page::failed, VK_BACK, false, nullptr, nullptr, repeated},
        // Tab only moves the focus: it never presses nor closes.
        {"form: Tab", page::form, VK_TAB, false, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        s.current = row.current;
        ShowWindow(s.start, row.start_shown ? SW_SHOW : SW_HIDE);
        for (HWND button : {s.start, s.next, s.generate, s.cancel, s.back, s.finish}) {
            EnableWindow(button, button != row.disabled);
        }
        EXPECT_EQ(press(row.key, row.flags), row.expected);
    }
}

// A key pressed as its page came presses nothing there, on every change of page; one pressed
// once the page had been seen for the double-click time takes the page's step. Pages on which
// the keys do the same (generating and uploading, the two result pages) keep the time they were
// seen. The page before was painted at tick 0, the page shown at tick 100000 unless the row says
// it has not been painted.
TEST_F(WindowKeys, KeyTakesAPagesStepOnlyOnceThePageHasBeenSeen) {
    zel::app::App& s = state_;
    const DWORD settle = GetDoubleClickTime();
    constexpr DWORD painted = 100000;
    const struct {
        const char* label;
        page before;  // the page whose keys came before (laid out and painted long ago)
        page current;
        bool painted;
        WPARAM key;
        DWORD after_paint;  // when the key was pressed
        HWND expected;
    } rows[] = {
        {"checks to form: a second Enter 120 ms after", page::precheck, page::form, true, VK_RETURN, 120, nullptr},
        {"checks to form: Enter after a pause", page::precheck, page::form, true, VK_RETURN, settle + 500, s.generate},
        {"form to generating: a second Enter 120 ms after", page::form, page::generating, true, VK_RETURN, 120,
         nullptr},
        {"form to generating: Enter before the page was painted", page::form, page::generating, false, VK_RETURN,
         50000, nullptr},
        {"form to generating: Enter after a pause cancels", page::form, page::generating, true, VK_RETURN,
         settle + 500, s.cancel},
        {"generating to stopping: a second Escape 120 ms after", page::generating, page::stopping, true, VK_ESCAPE,
         120, nullptr},
        {"stopping: Escape after a pause closes", page::generating, page::stopping, true, VK_ESCAPE, settle + 500,
         s.window},
        {"generating to result: an Enter meant to cancel", page::generating, page::finished, true, VK_RETURN, 120,
         nullptr},
        {"generating to result: Enter after a pause finishes", page::generating, page::finished, true, VK_RETURN,
         settle + 500, s.finish},
        {"result to form: a second Backspace 120 ms after", page::failed, page::form, true, VK_BACK, 120, nullptr},
        {"form to checks: Escape 120 ms after", page::form, page::precheck, true, VK_ESCAPE, 120, nullptr},
        // The keys do the same on both pages: the time the first was seen holds.
        {"generating to uploading: Enter cancels at once", page::generating, page::uploading, true, VK_RETURN, 0,
         s.cancel},
        {"cancel's result to the package's: Enter finishes at once", page::failed, page::finished, true, VK_RETURN,
         0, s.finish},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        s.sight = {};
        s.current = row.before;
        zel::app::note_page_shown(s);
        zel::app::note_page_painted(s, 0);
        s.current = row.current;
        zel::app::note_page_shown(s);
        if (row.painted) {
            zel::app::note_page_painted(s, painted);
        }
        for (HWND button : {s.start, s.next, s.generate, s.cancel, s.back, s.finish}) {
            EnableWindow(button, TRUE);
        }
        EXPECT_EQ(press(row.key, fresh, painted + row.after_paint), row.expected);
    }
}

constexpr wchar_t message_box_caption[] = L"Caseloom keys test";

void CALLBACK answer_message_box(HWND, UINT, UINT_PTR, DWORD) {
    if (HWND box = FindWindowW(L"#32770", message_box_caption)) {
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
}

// A message box, answered with OK by a timer of this thread from inside its loop.
INT_PTR answered_message_box() {
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, answer_message_box);
    const INT_PTR result = MessageBoxW(nullptr, L"A message", message_box_caption, MB_OK);
    KillTimer(nullptr, timer);
    return result;
}

// Every dialog the window shows over itself (the Options dialog, answered with OK or Cancel, and
// a message box): once it has closed, an Enter pressed as it closed (the second of two quick
// Enters, whose first pressed the dialog's OK) presses nothing on the form, nor one pressed while
// it was open and handled after it; an Enter after the double-click time presses Generate.
TEST_F(WindowKeys, EnterRightAfterADialogOverTheWindowPressesNothing) {
    zel::app::App& s = state_;
    const DWORD settle = std::min<DWORD>(GetDoubleClickTime(), zel::app::longest_double_click_ms);
    const struct {
        const char* label;
        std::function<INT_PTR()> dialog;
        INT_PTR answer;
    } dialogs[] = {
        {"Options, OK", [] { return zel::app::test_support::run_options_dialog(IDOK).result; }, IDOK},
        {"Options, Cancel", [] { return zel::app::test_support::run_options_dialog(IDCANCEL).result; }, IDCANCEL},
        {"a message box", answered_message_box, IDOK},
    };
    const struct {
        const char* label;
        int32_t after_close;  // when the key was pressed, from the dialog's end
        bool generates;
    } keys[] = {
        {"pressed while the dialog was open, handled after", -50, false},
        {"a second Enter 120 ms after", 120, false},
        {"Enter after a pause", static_cast<int32_t>(settle) + 100, true},
    };
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.label);
        s.current = zel::app::page::form;
        s.sight = {static_cast<int>(page::form), true, 0};
        const DWORD opened = GetTickCount();
        EXPECT_EQ(zel::app::show_over_window(s, dialog.dialog), dialog.answer);
        // Seen again from the dialog's end: not before it was opened.
        EXPECT_GE(static_cast<int32_t>(s.sight.seen_at - opened), 0);
        for (const auto& key : keys) {
            SCOPED_TRACE(key.label);
            EXPECT_EQ(press(VK_RETURN, fresh, s.sight.seen_at + key.after_close),
                      key.generates ? s.generate : nullptr);
        }
    }
}

// What the window answers a driver that asks whether a key now would count.
TEST_F(WindowKeys, KeyCountsNowOnlyOnceThePageHasBeenSeen) {
    state_.sight = {1, true, ago(GetDoubleClickTime() + 5000)};
    EXPECT_TRUE(zel::app::key_counts(state_, fresh, GetTickCount()));
    state_.sight = {1, true, GetTickCount()};
    EXPECT_FALSE(zel::app::key_counts(state_, fresh, GetTickCount()));
    state_.sight = {1, false, 0};
    EXPECT_FALSE(zel::app::key_counts(state_, fresh, GetTickCount()));
}

// Enter on a button Tab reached presses it, with the key's own time: not as the page came.
TEST_F(WindowKeys, EnterOnAButtonReachedByTabPressesItOnlyOnceThePageHasBeenSeen) {
    state_.page0 = std::make_shared<zel::app::first_page>();
    for (HWND* control : {&state_.email, &state_.ticket, &state_.description, &state_.copy, &state_.options}) {
        *control = CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, state_.window, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
    zel::app::keep_tab_order(state_);
    {
        process_page_seen seen(GetTickCount());
        deliver(state_.generate, VK_RETURN, fresh);
        EXPECT_EQ(taken(), nullptr);
    }
    {
        process_page_seen seen(ago(GetDoubleClickTime() + 5000));
        deliver(state_.generate, VK_RETURN, repeated);
        EXPECT_EQ(taken(), nullptr);
        deliver(state_.generate, VK_RETURN, fresh);
        EXPECT_EQ(taken(), state_.generate);
    }
}

// Escape held in the e-mail or description box (the Options dialog closed with it, and the key
// held on): only its first press closes the window; and not as the form came.
TEST_F(WindowKeys, EscapeRepeatInABoxClosesNothing) {
    const HWND box = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, state_.window, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(box, nullptr);
    zel::app::close_parent_on_escape(box);
    {
        process_page_seen seen(GetTickCount());
        deliver(box, VK_ESCAPE, fresh);
        EXPECT_EQ(taken(), nullptr);
    }
    process_page_seen seen(ago(GetDoubleClickTime() + 5000));
    deliver(box, VK_ESCAPE, repeated);
    EXPECT_EQ(taken(), nullptr);
    deliver(box, VK_ESCAPE, fresh);
    EXPECT_EQ(taken(), state_.window);
}

} // namespace
