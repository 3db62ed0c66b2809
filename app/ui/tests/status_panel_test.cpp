// The first page's parts in a window of their own: the spinner's frames, a link in a details
// box, the panel's details and hover, and a link's click going to the one opener.
#include "app/submission/support_articles.h"
#include "app/texts/ui_texts.h"
#include "app/ui/links/hyperlink.h"
#include "app/ui/links/link_opener.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/paint/spinner.h"
#include "app/ui/panels/details_link.h"
#include "app/ui/panels/details_place.h"
#include "app/ui/panels/status_panel.h"
#include "app/ui/precheck/precheck_lines.h"
#include "app/ui/precheck/precheck_runner.h"
#include "app/ui/window_precheck_view.h"

#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <richedit.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using zel::app::panel_state;

// Two facts are checked: the colour sums for single dots, and that as many steps as
// `spinner_frames` lead back to the start. SpinnerMovesOnlyWhileRunning depends on the same
// period: 34 ticks from frame 0 end at frame 1, which fits a cycle of 33.
TEST(Spinner, ThirtyThreeTicksReturnToTheFirstPicture) {
    EXPECT_EQ(zel::app::spinner_dot_colour(0, 0), 0x4600BEBEu);
    EXPECT_EQ(zel::app::spinner_dot_colour(0, 1), 0x5D00BEBEu);
    // The alpha wraps: 32 steps of 0x17 from 0x46.
    EXPECT_EQ(zel::app::spinner_dot_colour(0, 32), 0x2600BEBEu);
    // Starting at 7 rather than 0 puts the wrap to the first frame in the middle of the loop, so
    // the wrap is compared with its neighbours like any other step.
    int frame = 7;
    for (int tick = 0; tick < zel::app::spinner_frames; ++tick) {
        const int next = zel::app::next_spinner_frame(frame);
        // Dot 0 must change colour at every step, the wrap included; two equal neighbours would
        // make the animation appear to stall for a tick.
        EXPECT_NE(zel::app::spinner_dot_colour(next, 0), zel::app::spinner_dot_colour(frame, 0));
        frame = next;
    }
    EXPECT_EQ(frame, 7);
}

// A RichEdit counts a paragraph end as one position, while the text read from it holds the two
// characters `\r\n`. In this sample the address starts at raw index 7 but at box position 4: one
// for `a`, three for the paragraph ends. It is 19 characters long, hence the range 4 to 23.
TEST(DetailsLink, RangesCountAParagraphEndAsOneCharacter) {
    const std::wstring text = L"a\r\n\r\n\r\nhttps://x.example/y is here";
    struct row {
        long first;
        long last;
        const wchar_t* expected;
    };
    // The other rows fix the edges. Position 1 to 2 is one paragraph end and gives back both raw
    // characters, an end far past the text stops at its last character, and an empty range or a
    // negative start gives an empty string.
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

// The corner is the box's wished lower-left point, so the top is the corner's y less the height:
// 400 - 50 = 350 in the first row. The box is then pushed into the work area, and after that away
// from the mark if the two overlap.
TEST(DetailsPlace, InsideTheWorkAreaAndClearOfTheCloseMark) {
    const RECT work{0, 0, 1024, 768};
    // An all-zero rectangle is empty and overlaps nothing, so these rows test the work area alone.
    const RECT no_mark{};
    struct row {
        const char* name;
        POINT corner;
        SIZE box;
        RECT work_area;
        RECT keep_clear;
        RECT expected;
    };
    // Traced for the mark: 786 + 400 passes 1024, so left becomes 624, and the rows 251 to 411
    // cover the mark at 777. The right edge moves to 777 and left to 377. With the mark at 300,
    // left would be -100, outside the work area, so the box stays at 624. With a height of 50 the
    // top is 361, below the mark's bottom of 282, and nothing moves.
    const row rows[] = {
        {"room everywhere: lower-left corner at the panel's corner", {300, 400}, {400, 50}, work, no_mark,
         {300, 350, 700, 400}},
        {"past the right edge: moved left", {786, 411}, {400, 50}, work, no_mark, {624, 361, 1024, 411}},
        {"above the top: moved down", {300, 40}, {400, 120}, work, no_mark, {300, 0, 700, 120}},
        {"a work area that does not start at 0", {100, 500}, {400, 50}, {200, 100, 1000, 700}, no_mark,
         {200, 450, 600, 500}},
        {"wider than the work area: its start shows", {900, 400}, {1200, 50}, work, no_mark, {0, 350, 1200, 400}},
        {"over the close mark: moved to its left", {786, 411}, {400, 160}, work, {777, 256, 792, 282},
         {377, 251, 777, 411}},
        {"no room left of the mark: stays over it", {786, 411}, {400, 160}, work, {300, 256, 315, 282},
         {624, 251, 1024, 411}},
        {"clear of the mark already: not moved", {786, 411}, {400, 50}, work, {777, 256, 792, 282},
         {624, 361, 1024, 411}},
    };
    for (const row& each : rows) {
        const RECT place = zel::app::details_place(each.corner, each.box, each.work_area, each.keep_clear);
        EXPECT_TRUE(EqualRect(&place, &each.expected))
            << each.name << ": got " << place.left << "," << place.top << " - " << place.right << "," << place.bottom;
    }
}

// The window adds no behaviour of its own, so whatever the tests see comes from the panels and
// links placed on it.
LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// Gives each test a fresh hidden window and a recording opener. The panels are locals of the test
// bodies, so they are gone before `TearDown` destroys the window they were created on.
class PanelWindow : public testing::Test {
protected:
    void SetUp() override {
        // The language is shared by the whole process and one test switches it to 1031 (German).
        // Setting 1033 (English) here keeps the English texts expected below independent of the
        // order of the tests.
        zel::app::set_ui_language(1033);
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = plain_window_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"CaseloomPanelTest";
        // The result is not checked because the class stays registered for the life of the
        // process: from the second test on this call fails, and `CreateWindowExW` uses the class
        // already there.
        RegisterClassW(&window_class);
        // Created without `WS_VISIBLE` and not shown later. `IsWindowVisible` also looks at a
        // window's parents, so for a link on this window the tests read the `WS_VISIBLE` style bit
        // instead.
        window_ = CreateWindowExW(0, L"CaseloomPanelTest", L"", WS_POPUP, 100, 100, 460, 350, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        // The opener records the target instead of opening it, so a click in a test starts no
        // browser. It holds `this`, which is why `TearDown` has to take it out again.
        zel::app::set_link_opener([this](const std::wstring& target, const std::wstring&) { opened_.push_back(target); });
    }

    void TearDown() override {
        // Must happen before the fixture goes away, otherwise the process-wide opener would keep a
        // pointer to a dead object.
        zel::app::set_link_opener(nullptr);
        DestroyWindow(window_);
    }

    // The first page's two panels on the window, and the checks run with the probes into them.
    void run_checks(zel::app::precheck_probes probes, zel::app::status_panel& status,
                    zel::app::status_panel& compatibility) {
        status.create(window_, {}, nullptr);
        compatibility.create(window_, {}, nullptr);
        ASSERT_NE(compatibility.details(), nullptr) << "RichEdit is not loaded";
        status.set_rect({10, 150, 450, 190});
        compatibility.set_rect({10, 200, 450, 240});
        // The runner and the view are locals, and the callers read the panels as soon as this
        // helper returns. The checks therefore have to be finished, or given up, by the time `run`
        // returns.
        zel::app::precheck_runner runner(std::move(probes),
                                         [](const wchar_t*, const wchar_t*, const std::wstring&, uint32_t) {});
        zel::app::window_precheck_view view;
        view.attach(window_, &status, &compatibility);
        runner.run(view);
    }

    // Belongs to the thread that runs the test; messages for it, and for controls created on that
    // thread, are handled only while that thread sends or fetches messages.
    HWND window_ = nullptr;
    // Targets in the order of the clicks. Comparing the whole vector also catches a click that is
    // reported twice.
    std::vector<std::wstring> opened_;
};

TEST_F(PanelWindow, DetailsCollectLinesAndShowOnlyOverAPanelThatIsNotRunning) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    ASSERT_NE(panel.details(), nullptr) << "RichEdit is not loaded";
    panel.set_rect({10, 150, 450, 190});
    EXPECT_FALSE(panel.has_details());
    // `append` takes a function that makes the line, not the finished text. That is what lets the
    // kept lines be written again later in another language.
    panel.append([] { return zel::app::plain_line(203); });
    panel.append([] { return zel::app::failure_with_link_line(204, L"https://www.velmora.example/en-us/download"); });
    wchar_t text[512] = {};
    GetWindowTextW(panel.details(), text, 512);
    EXPECT_NE(std::wstring(text).find(L"Detecting if Velmora is installed."), std::wstring::npos) << text;
    // The leading `\r\n` shows that the address begins a paragraph of its own instead of following
    // the message on the same line.
    EXPECT_NE(std::wstring(text).find(L"\r\nhttps://www.velmora.example/en-us/download"), std::wstring::npos) << text;

    panel.set_state(panel_state::running);
    // The point (20, 160) lies inside the rectangle set above, and the details already hold two
    // lines, so the running state is what keeps the box hidden here.
    panel.hover({20, 160}, {});
    EXPECT_FALSE(IsWindowVisible(panel.details()));
    panel.set_state(panel_state::failed);
    EXPECT_TRUE(GetWindowLongW(panel.link(), GWL_STYLE) & WS_VISIBLE);
    panel.hover({20, 160}, {});
    EXPECT_TRUE(IsWindowVisible(panel.details()));
    // Still within the panel's width but below its bottom edge at 190: leaving the panel hides the
    // box.
    panel.hover({20, 300}, {});
    EXPECT_FALSE(IsWindowVisible(panel.details()));
    panel.set_state(panel_state::passed);
    EXPECT_FALSE(GetWindowLongW(panel.link(), GWL_STYLE) & WS_VISIBLE);
    panel.clear_details();
    EXPECT_FALSE(panel.has_details());
}

// A window near the monitor's right edge, as on a small screen: the box shown over the panel
// stays inside the work area instead of running off it.
TEST_F(PanelWindow, DetailsBoxStaysInsideTheWorkAreaAtTheScreensEdge) {
    MONITORINFO monitor{};
    // `GetMonitorInfoW` fails unless the size is filled in before the call.
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    // The window is 460 wide, so it ends 10 pixels before the work area's right edge and the panel
    // starts 460 pixels before it. `SWP_NOSIZE` makes the two zeros for width and height count for
    // nothing.
    SetWindowPos(window_, nullptr, work.right - 470, work.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    ASSERT_NE(panel.details(), nullptr) << "RichEdit is not loaded";
    panel.set_rect({10, 150, 450, 190});
    panel.append([] { return zel::app::plain_line(203); });
    panel.set_state(panel_state::passed);
    panel.hover({20, 160}, {});
    ASSERT_TRUE(IsWindowVisible(panel.details()));
    RECT box{};
    GetWindowRect(panel.details(), &box);
    RECT inside{};
    // The intersection equals the box exactly when no part of it sticks out. `IntersectRect`
    // returns zero for an empty result, so a box without any area fails too.
    EXPECT_TRUE(IntersectRect(&inside, &box, &work) && EqualRect(&inside, &box))
        << "box " << box.left << "," << box.top << " - " << box.right << "," << box.bottom << ", work area "
        << work.left << "," << work.top << " - " << work.right << "," << work.bottom;
}

// A change of language writes the kept lines again in the new language, and the link points at
// its article in that language.
TEST_F(PanelWindow, LanguageChangeWritesTheLinesAgainInTheNewLanguage) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    ASSERT_NE(panel.details(), nullptr) << "RichEdit is not loaded";
    panel.set_rect({10, 150, 450, 190});
    panel.append([] { return zel::app::plain_line(203); });
    panel.append(zel::app::success_line);
    panel.set_link(zel::app::support_article::download);
    panel.set_state(panel_state::failed);

    // The language has to change before `rewrite`, since the kept functions look up their texts
    // when they are called.
    zel::app::set_ui_language(1031);
    panel.rewrite(panel.details_lines());
    wchar_t text[512] = {};
    GetWindowTextW(panel.details(), text, 512);
    EXPECT_NE(std::wstring(text).find(L"Es wird gepr\u00fcft, ob Velmora installiert ist."), std::wstring::npos)
        << text;
    EXPECT_NE(std::wstring(text).find(L"ERFOLGREICH"), std::wstring::npos) << text;
    // The English text must be gone: `rewrite` replaces what the box shows, and the count of 2
    // below shows that it does not add the lines to the kept ones a second time.
    EXPECT_EQ(std::wstring(text).find(L"Detecting"), std::wstring::npos) << text;
    EXPECT_EQ(panel.details_lines().size(), 2u);
    EXPECT_EQ(panel.state(), panel_state::failed);
    // `SendMessageW` returns after the click has been handled, so `opened_` can be read at once.
    // `set_link` was called once, under 1033, yet both the address and the label must now be the
    // German ones.
    SendMessageW(panel.link(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(opened_, (std::vector<std::wstring>{
                           zel::app::support_article_address(zel::app::support_article::download, 1, 1031)}));
    wchar_t link[64] = {};
    GetWindowTextW(panel.link(), link, 64);
    EXPECT_STREQ(link, L"Mehr erfahren");
}

// The pre-check's thread appends while the window's thread writes the details again (as a
// change of language does): every line shows exactly once, in its order.
TEST_F(PanelWindow, LinesFromAnotherThreadSurviveRewritesInOrder) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    ASSERT_NE(panel.details(), nullptr) << "RichEdit is not loaded";
    constexpr int line_count = 40;
    std::thread checks([&panel, this] {
        for (int index = 0; index < line_count; ++index) {
            // The brackets keep the marks apart: a search for `<1>` does not stop at `<10>`, as a
            // search for the bare number would.
            panel.append([index] { return L"{\\rtf1 <" + std::to_wstring(index) + L">\\par}"; });
        }
        // Posted after the last `append` has returned, so the loop below cannot end while lines
        // are still to come.
        PostMessageW(window_, WM_APP, 0, 0);
    });
    // The other thread's appends are carried out while this thread waits for its messages.
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_APP) {
        DispatchMessageW(&message);
        // Rewriting after each dispatched message mixes rewrites in between the appends, which is
        // where a line could get lost or be written twice.
        panel.rewrite(panel.details_lines());
    }
    // Joining before the loop would deadlock: the appends need this thread to handle messages, and
    // it would be blocked waiting for them.
    checks.join();
    panel.rewrite(panel.details_lines());
    // One extra character leaves room for the terminating null. The reported length may be larger
    // than the text, so the string is then cut to the number of characters copied.
    std::wstring text(GetWindowTextLengthW(panel.details()) + 1, L'\0');
    text.resize(GetWindowTextW(panel.details(), text.data(), static_cast<int>(text.size())));
    std::size_t from = 0;
    for (int index = 0; index < line_count; ++index) {
        const std::wstring mark = L"<" + std::to_wstring(index) + L">";
        // The search starts at the previous mark, so a line that slipped ahead of its predecessor
        // is not found and counts as missing.
        const std::size_t at = text.find(mark, from);
        ASSERT_NE(at, std::wstring::npos) << "line " << index << " missing or out of order: " << text;
        EXPECT_EQ(text.find(mark, at + 1), std::wstring::npos) << "line " << index << " shown twice";
        from = at;
    }
    EXPECT_EQ(panel.details_lines().size(), static_cast<std::size_t>(line_count));
}

// The box's own positions of an address after three paragraphs map back onto its text exactly.
TEST_F(PanelWindow, LinkInTheThirdParagraphIsTheAddressShown) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    ASSERT_NE(panel.details(), nullptr) << "RichEdit is not loaded";
    const std::wstring address = L"https://www.velmora.example/en-us/download";
    panel.append([] { return zel::app::plain_line(203); });
    panel.append([] { return zel::app::separator_line(); });
    panel.append([address] { return zel::app::failure_with_link_line(204, address); });
    // The range 0 to -1 means the whole text. The answer comes back in `chrgText`, in the box's
    // own positions, which is what `text_of_box_range` takes; an index into the string from
    // `GetWindowTextW` would be further on by one for each paragraph end before it.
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
    // Made to match the screen, not the memory DC: a new memory DC holds a monochrome bitmap, and
    // a bitmap compatible with it would lose the colours. Its size is the window's, so panel
    // coordinates apply unchanged.
    const zel::app::gdi_bitmap canvas(CreateCompatibleBitmap(screen.get(), 460, 350));
    // Declared last and so destroyed first. GDI does not delete a bitmap properly while it is
    // selected into a DC, so the selection has to end before `canvas` and `dc` go.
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
        // x = 10 is the panel's left edge, which gives the border. The next point is two pixels
        // further in and three above the bottom edge at 190, which gives the fill.
        EXPECT_EQ(GetPixel(dc.get(), 10, 170), colours.first) << static_cast<int>(state);
        EXPECT_EQ(GetPixel(dc.get(), 12, 187), colours.second) << static_cast<int>(state);
    }
}

// Wine has no Security Center: a fake query stands in for a machine with another product, and the
// window's own panels show the result.
TEST_F(PanelWindow, OtherAntivirusFromAFakeQueryTurnsTheCompatibilityPanelRed) {
    zel::app::precheck_probes probes;
    probes.product_installed = [] { return false; };
    // The probe answers in two ways: the return value says what was found, and the names go out
    // through the reference.
    probes.other_antivirus = [](std::wstring& names, std::chrono::milliseconds) {
        names = L"Norvex Shield,";
        return zel::app::other_antivirus::found;
    };
    zel::app::status_panel status;
    zel::app::status_panel compatibility;
    run_checks(std::move(probes), status, compatibility);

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
    // The same spot as in EachStateHasItsColours, three pixels above this panel's bottom edge at
    // 240, with the fill of the failed state.
    EXPECT_EQ(GetPixel(dc.get(), 12, 237), RGB(249, 218, 218));
}

// A Security Center query that hangs: the window's compatibility panel stops its spinner at the
// bound and shows that the check is not known, in red.
TEST_F(PanelWindow, HungSecurityCenterShowsNotKnownNotASpinner) {
    // Shared because the query may still be waiting when the checks have moved on; the copy held
    // by the probe keeps the event alive until the query is done with it.
    const auto release = std::make_shared<zel::test_support::test_event>();
    zel::app::precheck_probes probes;
    probes.product_installed = [] { return false; };
    probes.other_antivirus = [release](std::wstring&, std::chrono::milliseconds) {
        // Ignores the time limit it is given, as a hung query would. The 60 seconds merely keep
        // the wait from lasting for ever if nobody sets the event.
        release->wait(60000);
        return zel::app::other_antivirus::none;
    };
    // Far shorter than the 60-second wait, so the bound ends the check and not the query's own
    // answer.
    probes.bounds.other_antivirus = std::chrono::milliseconds(300);
    zel::app::status_panel status;
    zel::app::status_panel compatibility;
    run_checks(std::move(probes), status, compatibility);
    // Must come after `run_checks`: set earlier, the query would answer `none` in time and there
    // would be no timeout to see. Set here, it lets the waiting query finish.
    release->set();

    EXPECT_EQ(compatibility.state(), panel_state::failed);
    EXPECT_TRUE(GetWindowLongW(compatibility.link(), GWL_STYLE) & WS_VISIBLE);
    wchar_t text[1024] = {};
    GetWindowTextW(compatibility.details(), text, 1024);
    EXPECT_NE(std::wstring(text).find(L"The check did not finish in time; its result is not known."),
              std::wstring::npos)
        << text;
    // A tick that leaves the frame unchanged shows that the spinner has really stopped, not just
    // that the panel's state reads failed.
    const int frame = compatibility.spinner_frame();
    compatibility.tick();
    EXPECT_EQ(compatibility.spinner_frame(), frame);
}

TEST_F(PanelWindow, SpinnerMovesOnlyWhileRunning) {
    zel::app::status_panel panel;
    panel.create(window_, {}, nullptr);
    panel.set_rect({10, 150, 450, 190});
    // A new panel is not running, so this tick must leave the frame at 0; the 34 ticks that follow
    // then make one full turn of 33 and one step more.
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
    // A second call for the same label must replace the target. If it added a second handler
    // instead, one click would put two entries in `opened_`.
    zel::app::create_hyperlink(window_, label, L"Learn more", L"https://second.example/");
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(opened_, (std::vector<std::wstring>{L"https://second.example/"}));
    wchar_t text[64] = {};
    GetWindowTextW(label, text, 64);
    // The label was created with an empty text, so the words can only have come from
    // `create_hyperlink`.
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
        // Posted once `create_hyperlink` has returned, so when the loop below sees `WM_APP` the
        // new target is already in place.
        PostMessageW(window_, WM_APP, 0, 0);
    });
    // The other thread's message is carried out while this thread waits for its own.
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_APP) {
        DispatchMessageW(&message);
    }
    // Safe from deadlock only after the loop, because the other thread may need this one to handle
    // its message before it can finish.
    other.join();
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(opened_, (std::vector<std::wstring>{L"https://second.example/"}));
}

} // namespace
