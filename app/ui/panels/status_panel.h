// status_panel.h: one check's panel on the first page.
//
// A coloured rectangle with an icon, a title, a passed or failed mark (or a spinner while the
// check runs), a "Learn more" link shown only when the check failed, and a details box: a
// read-only RichEdit pop-up collecting the check's log as RTF lines, shown while the pointer
// is over a panel that is not running. Colours (border, fill): failed (246,200,200) and
// (249,218,218), passed (197,241,204) and (218,248,223), idle and running (150,150,150) and
// (225,225,225); the link sits on the fill.
//
// The pre-check's thread changes state, link and details; the window's thread paints. State,
// link article and spinner frame are atomic; the controls are changed through messages, which
// their own thread carries out. The details keep their lines, not only the lines' text: the
// window's thread alone records and writes them (the other thread's appends reach it as
// messages), so a change of language can write them all again without losing one.
//
//   panel.create(window, {idle, passed, failed, 36, 36}, font);
//   panel.set_rect({10, 150, 450, 190});
//   panel.append(zel::app::success_line);
#pragma once
#include "app/ui/paint/painted_text.h"
#include "app/ui/precheck/precheck_view.h"

#include <atomic>
#include <string>
#include <vector>
#include <windows.h>

namespace zel::app {

struct panel_icons {
    HICON idle = nullptr;  // also while running
    HICON passed = nullptr;
    HICON failed = nullptr;
    int width = 32;
    int height = 32;
};

// The pictures every panel shares.
struct panel_marks {
    HBITMAP passed = nullptr;
    HBITMAP failed = nullptr;
};

struct panel_colours {
    COLORREF border;
    COLORREF fill;
};

panel_colours colours_of(panel_state state);

class status_panel {
public:
    status_panel() = default;
    status_panel(const status_panel&) = delete;
    status_panel& operator=(const status_panel&) = delete;

    // Makes the hidden link (to the support-file article) and the hidden details box.
    void create(HWND window, const panel_icons& icons, HFONT font);
    void set_title(std::wstring title);
    // Places the link at its top right.
    void set_rect(const RECT& rect);
    const RECT& rect() const { return rect_; }

    void set_state(panel_state state);
    panel_state state() const { return static_cast<panel_state>(state_.load()); }
    void set_link(support_article article);

    void clear_details();
    // One line (its RTF cut to 1,022 characters) at the end of the details.
    void append(details_line line);
    bool has_details() const;
    // The window's thread only: the details' lines, and the details written again from lines in
    // the UI language, with the link pointing at its article in that language.
    const std::vector<details_line>& details_lines() const { return lines_; }
    void rewrite(std::vector<details_line> lines);

    // A running panel's spinner moves on by one frame.
    void tick();
    int spinner_frame() const { return spinner_frame_.load(); }
    RECT spinner_square() const;

    // The details box follows the pointer: shown over the panel unless it is running, inside
    // the monitor's work area and, where it leaves room, off the client rectangle keep_clear.
    void hover(POINT client_point, const RECT& keep_clear);
    // The box asked for another size: at least its own width.
    void resize_details(const RECT& requested);

    void paint(HDC dc, const panel_marks& marks) const;
    // The title as the panel paints it (painted_text.h).
    painted_text title_text() const;

    HWND link() const { return link_; }
    HWND details() const { return details_; }

private:
    // The details box's own procedure: hides the box when the pointer leaves it, and records
    // and writes lines on the window's thread.
    static LRESULT CALLBACK details_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                         DWORD_PTR data) noexcept;
    void redraw(int grow) const;
    int margin() const;
    void write(const details_line& line);

    HWND window_ = nullptr;
    HWND link_ = nullptr;
    HWND details_ = nullptr;
    HFONT font_ = nullptr;
    panel_icons icons_;
    std::wstring title_;
    std::vector<details_line> lines_;
    std::atomic<support_article> link_article_{support_article::support_file};
    RECT rect_{};
    std::atomic<int> state_{static_cast<int>(panel_state::idle)};
    std::atomic<int> spinner_frame_{0};
};

} // namespace zel::app
