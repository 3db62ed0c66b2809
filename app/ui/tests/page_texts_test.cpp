// Every text the window paints, on every page and in each of the nine languages, measured in the
// window's own fonts: it fits the area it is painted in (wrapped within its width, no word past
// it, no line below it), the area lies within the window, and no text runs under a control the
// page shows. The form shows its longest note, that of a package kept without being sent, dated
// in the language; the result pages each result text, with and without the package to offer.
#include "app/generation/package_state.h"
#include "app/generation/package_thread.h"
#include "app/main/command_line.h"
#include "app/main/latest_package.h"
#include "app/main/support_ini.h"
#include "app/texts/ui_languages.h"
#include "app/texts/ui_texts.h"
#include "app/ui/first_page.h"
#include "app/ui/main_window.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/paint/painted_text.h"
#include "app/ui/window_paint.h"
#include "app/ui/window_place.h"

#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

namespace {

using zel::app::page;
using zel::app::painted_text;

std::string narrow(const std::wstring& text) {
    return testing::PrintToString(text);
}

std::string rect_text(const RECT& rect) {
    return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ") to (" +
           std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ")";
}

BOOL CALLBACK add_shown_control(HWND control, LPARAM controls) {
    if ((GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0) {
        RECT place{};
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
        reinterpret_cast<std::vector<RECT>*>(controls)->push_back(place);
    }
    return TRUE;
}

// The window's own controls the page shows (the window is never shown on screen: their style).
std::vector<RECT> shown_controls(HWND window) {
    std::vector<RECT> controls;
    EnumChildWindows(window, add_shown_control, reinterpret_cast<LPARAM>(&controls));
    return controls;
}

// The texts the page paints: the header's title, the body's, and on the first page the panels'.
std::vector<painted_text> painted_texts(const zel::app::App& state, const RECT& client) {
    std::vector<painted_text> texts = zel::app::page_texts(state, client);
    texts.push_back(zel::app::header_text(state, client));
    if (state.current == page::precheck) {
        texts.push_back(state.page0->status.title_text());
        texts.push_back(state.page0->compatibility.title_text());
    }
    return texts;
}

void expect_texts_fit(const zel::app::App& state, const std::string& where) {
    SCOPED_TRACE(where);
    const RECT client = zel::app::page_client_rect(state.window);
    const zel::app::window_dc screen(state.window);
    const zel::app::memory_dc dc(CreateCompatibleDC(screen.get()));
    ASSERT_TRUE(dc);
    const std::vector<RECT> controls = shown_controls(state.window);
    for (const painted_text& text : painted_texts(state, client)) {
        SCOPED_TRACE(narrow(text.text));
        const RECT measured = zel::app::measured_text(dc.get(), text);
        const RECT& area = text.area;
        EXPECT_TRUE(area.left >= 0 && area.top >= 0 && area.right <= client.right && area.bottom <= client.bottom)
            << "the area " << rect_text(area) << " lies outside the client area " << rect_text(client);
        EXPECT_TRUE(measured.right <= area.right && measured.bottom <= area.bottom)
            << "its lines take " << rect_text(measured) << ", more than its area " << rect_text(area);
        for (const RECT& control : controls) {
            RECT both{};
            EXPECT_FALSE(IntersectRect(&both, &measured, &control))
                << "its lines " << rect_text(measured) << " run under a control at " << rect_text(control);
        }
    }
}

class PageTexts : public testing::Test {
protected:
    void SetUp() override {
        language_ = zel::app::ui_language();
        CmdLineArgs::instance()->silent = true;
        ASSERT_TRUE(package_.write("a package"));
        // The form's note of a package kept without being sent: the longest the form paints.
        ASSERT_TRUE(zel::app::record_latest_package(package_.path(), false));
        ASSERT_NE(zel::app::create_main_window(GetModuleHandleW(nullptr), SW_HIDE), nullptr);
    }

    void TearDown() override {
        zel::app::App& state = zel::app::app();
        DestroyWindow(state.window);
        // The window's own clicks (START) and its end: never handled.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        state.result_text.clear();
        state.result_package.clear();
        zel::app::set_ui_language(language_);
        const zel::app::support_ini_turn turn;
        for (const wchar_t* key : {L"LatestPackage", L"UnsentPackage"}) {
            WritePrivateProfileStringW(L"Common", key, nullptr, zel::app::support_ini_path().c_str());
        }
    }

    LANGID language_ = 0;
    const zel::test_support::temp_test_file package_{L"page_texts_" + std::to_wstring(GetCurrentProcessId()) +
                                                     L".zip"};
};

TEST_F(PageTexts, EveryPaintedTextFitsItsWindowInEveryLanguage) {
    zel::app::App& state = zel::app::app();
    zel::app::PackageState& package = zel::app::package_state();
    package.file_id = L"W0RD5";
    // Every result text the pages can show: made and sent, made and not sent, not sent as sending
    // was taken as off, not sent with sending on, cancelled, not made.
    const struct {
        uint32_t result;
        bool made;
        bool sent;
        bool sending_taken_off = false;
    } results[] = {{0, true, true},        {0, true, false},     {0, true, false, true},
                   {12152, true, false}, {995, false, false}, {575, false, false}};
    for (const zel::app::language_item& item : zel::app::language_items) {
        zel::app::set_ui_language(item.language);
        zel::app::load_texts(state);
        const std::string language = "language " + std::to_string(item.language);
        for (const page shown : {page::precheck, page::form, page::generating, page::uploading, page::stopping}) {
            state.current = shown;
            zel::app::lay_out_page(state);
            if (shown == page::form) {
                EXPECT_TRUE(state.last_package_unsent) << language;
            }
            expect_texts_fit(state, language + ", page " + std::to_string(static_cast<int>(shown)));
        }
        for (const auto& result : results) {
            package.sent.store(result.sent);
            state.current = result.result == 0 ? page::finished : page::failed;
            state.result_text = zel::app::ui_text(zel::app::result_text_id(result.result, result.made, result.sent,
                                                                                  result.sending_taken_off));
            state.result_package = result.made ? package_.path() : std::wstring();
            zel::app::lay_out_page(state);
            expect_texts_fit(state, language + ", result " + std::to_string(result.result) +
                                        (result.sent ? ", sent" : ", not sent"));
        }
    }
    package.sent.store(false);
}

} // namespace
