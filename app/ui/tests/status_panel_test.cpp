// The first page's parts in a window of their own: the spinner's frames, a link in a details
// box, the panel's details and hover, and a link's click going to the one opener.
#include "app/texts/ui_texts.h"
#include "app/ui/links/hyperlink.h"
#include "app/ui/links/link_opener.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/paint/spinner.h"
#include "app/ui/panels/details_link.h"
#include "app/ui/panels/status_panel.h"
#include "app/ui/precheck/precheck_lines.h"
#include "app/ui/precheck/precheck_runner.h"
#include "app/ui/window_precheck_view.h"

#include <gtest/gtest.h>

#include <richedit.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using zel::app::panel_state;

TEST(Spinner, ThirtyThreeTicksReturnToTheFirstPicture) {
    EXPECT_EQ(zel::app::spinner_dot_colour(0, 0), 0x4600BEBEu);
    EXPECT_EQ(zel::app::spinner_dot_colour(0, 1), 0x5D00BEBEu);
    // The alpha wraps: 32 steps of 0x17 from 0x46.
    EXPECT_EQ(zel::app::spinner_dot_colour(0, 32), 0x2600BEBEu);
    int frame = 7;
    for (int tick = 0; tick < zel::app::spinner_frames; ++tick) {
        const int next = zel::app::next_spinner_frame(frame);
        EXPECT_NE(zel::app::spinner_dot_colour(next, 0), zel::app::spinner_dot_colour(frame, 0));
        frame = next;
    }
    EXPECT_EQ(frame, 7);
}

TEST(DetailsLink, RangesCountAParagraphEndAsOneCharacter) {
    const std::wstring text = L"a\r\n\r\n\r\nhttps://x.example/y is here";
    struct row {
        long first;
        long last;
        const wchar_t* expected;
    };
    const row rows[] = {
        // Three paragraph ends before the link: counting them on its raw start would see two.
        {4, 23, L"https://x.example/y"},
        {0, 1, L"a"},
        {1, 2, L"\r\n"},
        {4, 400, L"https://x.example/y is here"},
        {5, 5, L""},
        {-1, 3, L""},
    };
    for (const row& range : rows) {
        EXPECT_EQ(zel::app::text_of_box_range(text, range.first, range.last), range.expected)
            << range.first << ".." << range.last;
    }
}

LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

class PanelWindow : public testing::Test {
protected:
    void SetUp() override {
        zel::app::set_ui_language(1033);
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = plain_window_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"CaseloomPanelTest";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(0, L"CaseloomPanelTest", L"", WS_POPUP, 100, 100, 460, 350, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        zel::app::set_link_opener([this](const std::wstring& target, const std::wstring&) { opened_.push_back(target); });
    }

    void TearDown() override {
        zel::app::set_link_opener(nullptr);
        DestroyWindow(window_);
    }

    HWND window_ = nullptr;
    std::vector<std::wstring> opened_;
};

TEST_F(PanelWindow, DetailsCollectLinesAndShowOnlyOverAPanelThatIsNotRunning) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    ASSERT_NE(panel.details(), nullptr) << "RichEdit is not loaded";
    panel.set_rect({10, 150, 450, 190});
    EXPECT_FALSE(panel.has_details());
    panel.append(zel::app::plain_line(203));
    panel.append(zel::app::failure_with_link_line(204, L"https://www.velmora.example/en-us/download"));
    wchar_t text[512] = {};
    GetWindowTextW(panel.details(), text, 512);
    EXPECT_NE(std::wstring(text).find(L"Detecting if Velmora is installed."), std::wstring::npos) << text;
    EXPECT_NE(std::wstring(text).find(L"\r\nhttps://www.velmora.example/en-us/download"), std::wstring::npos) << text;

    panel.set_state(panel_state::running);
    panel.hover({20, 160});
    EXPECT_FALSE(IsWindowVisible(panel.details()));
    panel.set_state(panel_state::failed);
    EXPECT_TRUE(GetWindowLongW(panel.link(), GWL_STYLE) & WS_VISIBLE);
    panel.hover({20, 160});
    EXPECT_TRUE(IsWindowVisible(panel.details()));
    panel.hover({20, 300});
    EXPECT_FALSE(IsWindowVisible(panel.details()));
    panel.set_state(panel_state::passed);
    EXPECT_FALSE(GetWindowLongW(panel.link(), GWL_STYLE) & WS_VISIBLE);
    panel.clear_details();
    EXPECT_FALSE(panel.has_details());
}

// The box's own positions of an address after three paragraphs map back onto its text exactly.
TEST_F(PanelWindow, LinkInTheThirdParagraphIsTheAddressShown) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    ASSERT_NE(panel.details(), nullptr) << "RichEdit is not loaded";
    const std::wstring address = L"https://www.velmora.example/en-us/download";
    panel.append(zel::app::plain_line(203));
    panel.append(zel::app::separator_line());
    panel.append(zel::app::failure_with_link_line(204, address));
    FINDTEXTEXW find{{0, -1}, address.c_str(), {0, 0}};
    ASSERT_GE(SendMessageW(panel.details(), EM_FINDTEXTEXW, FR_DOWN, reinterpret_cast<LPARAM>(&find)), 0);
    wchar_t text[1024] = {};
    GetWindowTextW(panel.details(), text, 1024);
    EXPECT_EQ(zel::app::text_of_box_range(text, find.chrgText.cpMin, find.chrgText.cpMax), address) << text;
}

// Painted into a bitmap as the window paints it: the border and fill of each state.
TEST_F(PanelWindow, EachStateHasItsColours) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    panel.set_rect({10, 150, 450, 190});
    const zel::app::window_dc screen(nullptr);
    const zel::app::memory_dc dc(CreateCompatibleDC(screen.get()));
    const zel::app::gdi_bitmap canvas(CreateCompatibleBitmap(screen.get(), 460, 350));
    const zel::app::selected_object target(dc.get(), canvas.get());
    const std::pair<panel_state, std::pair<COLORREF, COLORREF>> states[] = {
        {panel_state::failed, {RGB(246, 200, 200), RGB(249, 218, 218)}},
        {panel_state::passed, {RGB(197, 241, 204), RGB(218, 248, 223)}},
        {panel_state::idle, {RGB(150, 150, 150), RGB(225, 225, 225)}},
        {panel_state::running, {RGB(150, 150, 150), RGB(225, 225, 225)}},
    };
    for (const auto& [state, colours] : states) {
        panel.set_state(state);
        panel.paint(dc.get(), {});
        EXPECT_EQ(GetPixel(dc.get(), 10, 170), colours.first) << static_cast<int>(state);
        EXPECT_EQ(GetPixel(dc.get(), 12, 187), colours.second) << static_cast<int>(state);
    }
}

// Wine has no Security Center: a fake query stands in for a machine with another product, and the
// window's own panels show the result.
TEST_F(PanelWindow, OtherAntivirusFromAFakeQueryTurnsTheCompatibilityPanelRed) {
    zel::app::status_panel status;
    zel::app::status_panel compatibility;
    status.create(window_, {}, nullptr);
    compatibility.create(window_, {}, nullptr);
    ASSERT_NE(compatibility.details(), nullptr) << "RichEdit is not loaded";
    status.set_rect({10, 150, 450, 190});
    compatibility.set_rect({10, 200, 450, 240});
    zel::app::precheck_probes probes;
    probes.product_installed = [] { return false; };
    probes.other_antivirus = [](std::wstring& names) {
        names = L"Norvex Shield,";
        return true;
    };
    zel::app::precheck_runner runner(std::move(probes), [](const wchar_t*, const wchar_t*, const std::wstring&, uint32_t) {});
    zel::app::window_precheck_view view;
    view.attach(window_, &status, &compatibility);
    runner.run(view);

    EXPECT_EQ(compatibility.state(), panel_state::failed);
    EXPECT_TRUE(GetWindowLongW(compatibility.link(), GWL_STYLE) & WS_VISIBLE);
    wchar_t text[1024] = {};
    GetWindowTextW(compatibility.details(), text, 1024);
    EXPECT_NE(std::wstring(text).find(L"Incompatible software has been detected"), std::wstring::npos) << text;
    const zel::app::window_dc screen(nullptr);
    const zel::app::memory_dc dc(CreateCompatibleDC(screen.get()));
    const zel::app::gdi_bitmap canvas(CreateCompatibleBitmap(screen.get(), 460, 350));
    const zel::app::selected_object target(dc.get(), canvas.get());
    compatibility.paint(dc.get(), {});
    EXPECT_EQ(GetPixel(dc.get(), 12, 237), RGB(249, 218, 218));
}

TEST_F(PanelWindow, SpinnerMovesOnlyWhileRunning) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    panel.set_rect({10, 150, 450, 190});
    panel.tick();
    EXPECT_EQ(panel.spinner_frame(), 0);
    panel.set_state(panel_state::running);
    for (int tick = 0; tick < 34; ++tick) {
        panel.tick();
    }
    EXPECT_EQ(panel.spinner_frame(), 1);
}

TEST_F(PanelWindow, ClickedLinkGoesToTheOpener) {
    const HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 10, 10, 100, 20, window_,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    zel::app::create_hyperlink(window_, label, L"Learn more", L"https://first.example/");
    zel::app::create_hyperlink(window_, label, L"Learn more", L"https://second.example/");
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(opened_, (std::vector<std::wstring>{L"https://second.example/"}));
    wchar_t text[64] = {};
    GetWindowTextW(label, text, 64);
    EXPECT_STREQ(text, L"Learn more");
}

// The pre-check's thread points a link of the window's thread elsewhere: the window's own
// thread takes the new target over.
TEST_F(PanelWindow, LinkRetargetedFromAnotherThreadOpensTheNewTarget) {
    const HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 10, 10, 100, 20, window_,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    zel::app::create_hyperlink(window_, label, L"Learn more", L"https://first.example/");
    std::thread other([this, label] {
        zel::app::create_hyperlink(window_, label, L"Learn more", L"https://second.example/");
        PostMessageW(window_, WM_APP, 0, 0);
    });
    // The other thread's message is carried out while this thread waits for its own.
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_APP) {
        DispatchMessageW(&message);
    }
    other.join();
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(opened_, (std::vector<std::wstring>{L"https://second.example/"}));
}

} // namespace
