// The keys of the window's pages: a key clicks the button its page gives it, and never a button
// that cannot be pressed (Next while the checks run, Generate while a package thread lingers,
// Cancel while stopping); a held key's repeats press nothing, on the window nor in the boxes
// where Escape closes it.
#include "app/ui/main_window.h"
#include "app/ui/window_keys.h"

#include <gtest/gtest.h>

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

    // The button the key clicked, or null; a WM_CLOSE is reported as the window itself.
    HWND press(WPARAM key, LPARAM flags = fresh) {
        zel::app::on_window_key(state_, key, flags);
        return taken();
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

    zel::app::App state_;
};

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

// Escape held in the e-mail or description box (the Options dialog closed with it, and the key
// held on): only its first press closes the window.
TEST_F(WindowKeys, EscapeRepeatInABoxClosesNothing) {
    const HWND box = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, state_.window, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(box, nullptr);
    zel::app::close_parent_on_escape(box);
    SendMessageW(box, WM_KEYDOWN, VK_ESCAPE, repeated);
    EXPECT_EQ(taken(), nullptr);
    SendMessageW(box, WM_KEYDOWN, VK_ESCAPE, fresh);
    EXPECT_EQ(taken(), state_.window);
}

} // namespace
