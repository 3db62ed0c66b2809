/*
 * Runs one status panel: the box, icon, title and spinner are painted straight onto the parent
 * window, while the link and the details popup are windows of their own. create comes first, then
 * set_rect, on which the painting and hit testing rely. State, spinner frame and link article are
 * kept in members with load and store, and set_state, tick and hover only invalidate areas that a
 * later paint fills. Detail lines travel as messages to the popup, whose subclass procedure stores
 * them in lines_ and writes them out, so append and clear_details change that list on the popup's
 * own thread.
 */
#include "app/ui/panels/status_panel.h"

#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/links/article_link.h"
#include "app/ui/links/hyperlink.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/paint/gdiplus_api.h"
#include "app/ui/paint/painted_text.h"
#include "app/ui/paint/spinner.h"
#include "app/ui/panels/details_place.h"

#include "framework/core/text/string_conversion.h"
#include "support/collection/log/support_log.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace zel::app {

namespace {

constexpr int details_width_at_96_dpi = 400;
constexpr int details_height = 50;
// Counted in wchar_t units before the conversion, so the UTF-8 text handed to the box can be
// longer in bytes.
constexpr std::size_t appended_limit = 1022;
// Together with details_proc this names the subclass, so installing and removing it must use the
// same value.
constexpr UINT_PTR details_subclass = 0x44544C31;

// Messages to the details box that only its own thread carries out.
constexpr UINT append_line_message = WM_APP + 1;   // lParam: the details_line
constexpr UINT clear_lines_message = WM_APP + 2;

SIZE text_size(HDC dc, HFONT font, const std::wstring& text) {
    const selected_object selected(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// The circle's diameter is the height of the letter's cell, and the letter is centred across it.
// The fill tells the user that the details box is open.
void draw_information_mark(HDC dc, int x, int y, bool filled) {
    gdi_font bold(CreateFontW(-11, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS,
                              CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, L"Segoe UI"));
    const SIZE letter = text_size(dc, bold.get(), L"i");
    const int diameter = letter.cy;
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    if (filled) {
        Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
        graphics.FillEllipse(&white, x, y, diameter, diameter);
    }
    Gdiplus::Pen grey(Gdiplus::Color(255, 120, 120, 120), 1.0f);
    graphics.DrawEllipse(&grey, x, y, diameter, diameter);
    const selected_object font(dc, bold.get());
    SetTextColor(dc, RGB(120, 120, 120));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, x + (diameter - letter.cx) / 2, y, L"i", 1);
}

} // namespace

LRESULT CALLBACK status_panel::details_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR data) noexcept {
    auto* panel = reinterpret_cast<status_panel*>(data);
    switch (message) {
    // A leave request is used up by one WM_MOUSELEAVE, so each move asks again; without it the box
    // would not learn that the mouse has gone.
    case WM_MOUSEMOVE: {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, box, 100};
        TrackMouseEvent(&track);
        return 0;
    }
    case WM_MOUSELEAVE: {
        ShowWindow(box, SW_HIDE);
        // The information mark is painted filled while the box is visible, so the panel has to be
        // repainted once the box is hidden. The box is a popup, for which GetParent gives its
        // owner, the window the panel is painted on.
        RECT area = panel->rect();
        area.left -= 1;
        area.top -= 1;
        area.right += 2;
        area.bottom += 2;
        InvalidateRect(GetParent(box), &area, FALSE);
        return 0;
    }
    case append_line_message:
        // No C++ exception may leave a window procedure: a line that cannot be kept is not shown,
        // and the tool's log says so.
        try {
            panel->lines_.push_back(*reinterpret_cast<const details_line*>(lparam));
            panel->write(panel->lines_.back());
        } catch (const std::exception& failure) {
            support_log("A line of a status panel's details could not be shown: %s", failure.what());
        }
        return 0;
    case clear_lines_message:
        panel->lines_.clear();
        SetWindowTextW(box, L"");
        return 0;
    // The subclass is removed with the window's last message, which still goes on to the default
    // handling below.
    case WM_NCDESTROY:
        RemoveWindowSubclass(box, details_proc, details_subclass);
        break;
    default:
        break;
    }
    return DefSubclassProc(box, message, wparam, lparam);
}

// Idle and running share the grey pair. The fill is also stored as the link's background, so that
// the link blends into its panel.
panel_colours colours_of(panel_state state) {
    switch (state) {
    case panel_state::failed:
        return {RGB(246, 200, 200), RGB(249, 218, 218)};
    case panel_state::passed:
        return {RGB(197, 241, 204), RGB(218, 248, 223)};
    case panel_state::idle:
    case panel_state::running:
        break;
    }
    return {RGB(150, 150, 150), RGB(225, 225, 225)};
}

// The font is kept as a bare handle and used in every later paint, so it has to outlive the panel.
void status_panel::create(HWND window, const panel_icons& icons, HFONT font) {
    window_ = window;
    icons_ = icons;
    font_ = font;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring learn_more = ui_text(text_id::learn_more);
    link_ = CreateWindowExW(0, L"STATIC", learn_more.c_str(), WS_CHILD | SS_NOTIFY, 0, 0, 10, 10, window, nullptr,
                            instance, nullptr);
    SendMessageW(link_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowLongPtrW(link_, GWLP_USERDATA, static_cast<LONG_PTR>(colours_of(panel_state::idle).fill));
    set_link(support_article::support_file);
    const window_dc screen(nullptr);
    // The width follows the screen's resolution: 400 at 96 dpi becomes 600 at 144 dpi.
    const int width = MulDiv(details_width_at_96_dpi, GetDeviceCaps(screen.get(), LOGPIXELSX), 96);
    details_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, RICHEDIT_CLASSW, L"",
                               WS_POPUP | WS_BORDER | ES_MULTILINE | ES_READONLY, 0, 0, width, details_height, window,
                               nullptr, instance, nullptr);
    // The rich edit class exists only once its library is loaded; otherwise creation fails and
    // details_ stays null. The subclass keeps this panel's address, so the panel must neither move
    // nor go away while the box lives.
    if (details_ != nullptr) {
        SendMessageW(details_, EM_AUTOURLDETECT, TRUE, 0);
        // ENM_LINK reports what the mouse does on a detected address, and ENM_REQUESTRESIZE
        // reports the size the text needs, which resize_details can apply.
        SendMessageW(details_, EM_SETEVENTMASK, 0, ENM_LINK | ENM_REQUESTRESIZE);
        SetWindowSubclass(details_, details_proc, details_subclass, reinterpret_cast<DWORD_PTR>(this));
    }
    spinner_frame_.store(0);
}

// Nothing is invalidated here, so a new title shows at the next paint.
void status_panel::set_title(std::wstring title) {
    title_ = std::move(title);
}

// The link's words are fetched again here, so its text and size follow the current UI language. It
// ends 5 pixels from the panel's right edge.
void status_panel::set_rect(const RECT& rect) {
    rect_ = rect;
    const window_dc dc(link_);
    const std::wstring learn_more = ui_text(text_id::learn_more);
    const SIZE size = text_size(dc.get(), font_, learn_more);
    SetWindowTextW(link_, learn_more.c_str());
    SetWindowPos(link_, nullptr, rect.right - size.cx - 5, rect.top + 10, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void status_panel::set_state(panel_state state) {
    // The state is stored before anything is invalidated, since paint reads it. The link shows
    // only on a failed panel, and SW_SHOWNA keeps it from taking the activation.
    state_.store(static_cast<int>(state));
    SetWindowLongPtrW(link_, GWLP_USERDATA, static_cast<LONG_PTR>(colours_of(state).fill));
    ShowWindow(link_, state == panel_state::failed ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(link_, nullptr, TRUE);
    redraw(0);
}

void status_panel::set_link(support_article article) {
    // The article is remembered so that rewrite can build the same link again in the current
    // language.
    link_article_.store(article);
    const std::wstring learn_more = ui_text(text_id::learn_more);
    create_hyperlink(window_, link_, learn_more, article_link(article));
    fit_static_to_text(link_, learn_more);
}

void status_panel::clear_details() {
    SendMessageW(details_, clear_lines_message, 0, 0);
}

// SendMessageW returns only after the box has handled the message, so the address of the local
// line stays valid while it is copied. Called from another thread, this waits for the box's
// thread, which therefore must not be waiting for the caller.
void status_panel::append(details_line line) {
    SendMessageW(details_, append_line_message, 0, reinterpret_cast<LPARAM>(&line));
}

void status_panel::write(const details_line& line) {
    const std::string bytes = to_narrow<wchar_t>(line().substr(0, appended_limit).c_str(), -1, CP_UTF8);
    // The empty selection is set at the end of the text, and ST_SELECTION replaces just that
    // selection, so the line is added instead of replacing what the box holds.
    CHARRANGE end{-1, -1};
    SendMessageW(details_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    SETTEXTEX how{ST_SELECTION, CP_UTF8};
    SendMessageW(details_, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(bytes.c_str()));
}

// Replaces the whole list and builds the box's text anew, calling each line for its words again.
// It changes lines_ directly and not through a message, so it belongs on the box's thread.
void status_panel::rewrite(std::vector<details_line> lines) {
    set_link(link_article_.load());
    lines_ = std::move(lines);
    SetWindowTextW(details_, L"");
    for (const details_line& line : lines_) {
        write(line);
    }
}

bool status_panel::has_details() const {
    return GetWindowTextLengthW(details_) > 0;
}

// The distance that centres a picture 36 high, plus one pixel: a panel 60 high gives 12 + 1 = 13.
int status_panel::margin() const {
    return (rect_.bottom - rect_.top - 36) / 2 + 1;
}

// In a panel 60 high ending at x = 450 the square spans 317 to 353, and title_text ends its area
// at 307, leaving 10 pixels between them.
RECT status_panel::spinner_square() const {
    const int d = margin();
    return {rect_.right - d - 120, rect_.top + d, rect_.right - d - 84, rect_.top + d + 36};
}

void status_panel::tick() {
    if (state() != panel_state::running) {
        return;
    }
    spinner_frame_.store(next_spinner_frame(spinner_frame_.load()));
    // Only the spinner's square is invalidated, so a tick does not repaint the rest of the panel.
    const RECT square = spinner_square();
    InvalidateRect(window_, &square, FALSE);
}

void status_panel::hover(POINT client_point, const RECT& keep_clear) {
    if (PtInRect(&rect_, client_point) && state() != panel_state::running) {
        // The corner lies 5 pixels inside the panel, so the box normally overlaps it and the mouse
        // can pass from one to the other without a gap.
        POINT corner{rect_.right - 5, rect_.top + 5};
        ClientToScreen(window_, &corner);
        // keep_clear comes in client coordinates, while details_place compares everything on the
        // screen.
        RECT clear = keep_clear;
        MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&clear), 2);
        RECT box{};
        GetWindowRect(details_, &box);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT place =
            details_place(corner, {box.right - box.left, box.bottom - box.top}, monitor.rcWork, clear);
        SetWindowPos(details_, HWND_TOP, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
        ShowWindow(details_, SW_HIDE);
    }
    redraw(2);
}

void status_panel::resize_details(const RECT& requested) {
    const window_dc screen(nullptr);
    // The box never gets narrower than its starting width: at 120 dpi the least is 500, so a
    // request for 430 still gives 500. The height is taken as requested.
    const int least = MulDiv(details_width_at_96_dpi, GetDeviceCaps(screen.get(), LOGPIXELSX), 96);
    const int width = requested.right - requested.left;
    SetWindowPos(details_, nullptr, 0, 0, width > least ? width : least, requested.bottom - requested.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void status_panel::redraw(int grow) const {
    RECT area = rect_;
    InflateRect(&area, grow, grow);
    InvalidateRect(window_, &area, FALSE);
}

painted_text status_panel::title_text() const {
    const int d = margin();
    // Centred in the panel's height, between its icon and its state mark or spinner.
    return {title_, {rect_.left + d + 43, rect_.top, rect_.right - d - 130, rect_.bottom}, font_, true};
}

void status_panel::paint(HDC dc, const panel_marks& marks) const {
    const panel_state current = state();
    const panel_colours colours = colours_of(current);
    {
        // The selections are declared after the pen and brush, so they are undone before those
        // objects are deleted.
        const gdi_pen border(CreatePen(PS_SOLID, 1, colours.border));
        const gdi_brush fill(CreateSolidBrush(colours.fill));
        const selected_object pen(dc, border.get());
        const selected_object brush(dc, fill.get());
        Rectangle(dc, rect_.left, rect_.top, rect_.right, rect_.bottom);
    }
    const int d = margin();
    const HICON icon = current == panel_state::passed   ? icons_.passed
                       : current == panel_state::failed ? icons_.failed
                                                        : icons_.idle;
    if (icon != nullptr) {
        DrawIconEx(dc, rect_.left + d, rect_.top + d, icon, icons_.width, icons_.height, 0, nullptr, DI_NORMAL);
    }
    if (current == panel_state::passed || current == panel_state::failed) {
        const HBITMAP mark = current == panel_state::passed ? marks.passed : marks.failed;
        RECT link_rect{};
        GetWindowRect(link_, &link_rect);
        const memory_dc source(CreateCompatibleDC(dc));
        if (mark != nullptr && source) {
            const selected_object picture(source.get(), mark);
            // The link's width is subtracted even when the link is hidden, so the passed and
            // failed marks sit at the same place, left of the link.
            BitBlt(dc, rect_.right - 3 * d - (link_rect.right - link_rect.left) - 32, rect_.top + d, 32, 32,
                   source.get(), 0, 0, SRCCOPY);
        }
    } else if (current == panel_state::running) {
        draw_spinner(dc, spinner_square(), spinner_frame());
    }
    SetTextColor(dc, RGB(30, 30, 30));
    SetBkMode(dc, TRANSPARENT);
    const painted_text title = title_text();
    draw_painted_text(dc, title);
    // A running panel gets no information mark, matching hover, which does not open the box in
    // that state.
    if (current != panel_state::running && has_details()) {
        const RECT measured = measured_text(dc, title);
        const int height = measured.bottom - measured.top;
        const int top = title.area.top + (title.area.bottom - title.area.top - height) / 2;
        const SIZE title_size = text_size(dc, font_, title_);
        // text_size measures the title as one line, so a wrapped title would push the mark too far
        // right. With 300 measured in an area 264 wide, the mark goes 4 pixels after 264.
        const int title_width = std::min<int>(title_size.cx, title.area.right - title.area.left);
        draw_information_mark(dc, title.area.left + title_width + 4, top + 2, IsWindowVisible(details_) != FALSE);
    }
}

} // namespace zel::app
