#include "app/ui/window_paint.h"

#include "app/generation/package_state.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/caption_marks.h"
#include "app/ui/first_page.h"
#include "app/ui/package_links.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/paint/spinner.h"

#include "framework/core/exceptions/format.h"

namespace zel::app {

namespace {

constexpr COLORREF header_colour = RGB(49, 49, 49);
constexpr COLORREF lower_colour = RGB(242, 242, 242);
constexpr COLORREF body_text_colour = RGB(30, 30, 30);
constexpr int band_top = 50;
constexpr int band_bottom = 140;

void fill(HDC dc, const RECT& area, COLORREF colour) {
    const gdi_brush brush(CreateSolidBrush(colour));
    FillRect(dc, &area, brush.get());
}

void draw_bitmap(HDC dc, HBITMAP bitmap, int x, int y) {
    BITMAP size{};
    const memory_dc source(CreateCompatibleDC(dc));
    if (bitmap == nullptr || !source || GetObjectW(bitmap, sizeof(size), &size) == 0) {
        return;
    }
    const selected_object picture(source.get(), bitmap);
    BitBlt(dc, x, y, size.bmWidth, size.bmHeight, source.get(), 0, 0, SRCCOPY);
}

// Word-wrapped, and centred vertically between top and bottom.
void draw_centred(HDC dc, const std::wstring& text, RECT area) {
    RECT measured = area;
    DrawTextW(dc, text.c_str(), -1, &measured, DT_WORDBREAK | DT_CALCRECT);
    const int height = measured.bottom - measured.top;
    area.top += (area.bottom - area.top - height) / 2;
    area.bottom = area.top + height;
    DrawTextW(dc, text.c_str(), -1, &area, DT_WORDBREAK);
}

void draw_line(HDC dc, const std::wstring& text, int x, int y) {
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void draw_wrapped(HDC dc, unsigned text, RECT area) {
    DrawTextW(dc, ui_text(text).c_str(), -1, &area, DT_WORDBREAK);
}

COLORREF mark_colour(const App& state, bool hot) {
    return !hot ? RGB(190, 190, 190) : state.pressed ? RGB(0, 190, 190) : RGB(255, 133, 0);
}

void paint_header(HDC dc, const App& state, const RECT& client) {
    const first_page& page = *state.page0;
    {
        const gdi_brush fill_brush(CreateSolidBrush(header_colour));
        const selected_object pen(dc, GetStockObject(BLACK_PEN));
        const selected_object brush(dc, fill_brush.get());
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
    }
    draw_bitmap(dc, page.logo.get(), 10, 10);
    SetBkMode(dc, TRANSPARENT);
    {
        const selected_object font(dc, page.title_font.get());
        SetTextColor(dc, RGB(230, 230, 230));
        const std::wstring title = ui_text(text_id::title);
        TextOutW(dc, 130, 13, title.c_str(), static_cast<int>(title.size()));
    }
    {
        const gdi_font marks(CreateFontW(mark_letter_height, 11, 0, 0, 100, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                         CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"verdana"));
        const selected_object font(dc, marks.get());
        SetTextColor(dc, mark_colour(state, state.minimise_hot));
        TextOutW(dc, minimise_mark_rect(client.right).left, -1, L"_", 1);
        SetTextColor(dc, mark_colour(state, state.close_hot));
        TextOutW(dc, close_mark_rect(client.right).left, 2, L"x", 1);
    }
    fill(dc, {1, band_top, client.right - 1, band_bottom}, RGB(255, 255, 255));
    fill(dc, {1, band_bottom, client.right - 1, client.bottom - 1}, lower_colour);
    draw_bitmap(dc, page.header_picture.get(), 30, 76);
}

// Right of the form's last-package link, and the question on the next line.
void paint_last_package_note(HDC dc, const App& state, const RECT& client) {
    if (state.last_package_note.empty()) {
        return;
    }
    RECT link{};
    GetWindowRect(state.last_package_link, &link);
    MapWindowPoints(nullptr, state.window, reinterpret_cast<POINT*>(&link), 2);
    draw_line(dc, state.last_package_note, link.right + 5, client.bottom - 80);
    draw_line(dc, ui_text(text_id::make_new_file), 10, client.bottom - 60);
}

void paint_body(HDC dc, const App& state, const RECT& client) {
    const first_page& page = *state.page0;
    const selected_object font(dc, page.font.get());
    SetTextColor(dc, body_text_colour);
    SetBkMode(dc, TRANSPARENT);
    const RECT spinner{client.right / 2 - 18, 160, client.right / 2 + 18, 196};
    switch (state.current) {
    case page::precheck: {
        draw_centred(dc, ui_text(text_id::precheck_intro), {90, band_top, 400, band_bottom});
        const panel_marks marks{page.passed_mark.get(), page.failed_mark.get()};
        page.status.paint(dc, marks);
        page.compatibility.paint(dc, marks);
        break;
    }
    case page::form:
        draw_wrapped(dc, text_id::form_intro, {90, 67, 380, 180});
        draw_line(dc, ui_text(text_id::email_label), 10, 150);
        draw_line(dc, ui_text(text_id::ticket_label), 10, 180);
        draw_line(dc, ui_text(text_id::description_label), 10, 210);
        paint_last_package_note(dc, state, client);
        break;
    case page::generating:
    case page::uploading:
        draw_wrapped(dc, state.current == page::generating ? text_id::generating : text_id::uploading,
                     {90, 85, 400, 180});
        draw_spinner(dc, spinner, state.spinner_frame);
        break;
    case page::stopping:
        draw_wrapped(dc, text_id::stopping, {90, 85, 340, 180});
        draw_spinner(dc, spinner, state.spinner_frame);
        break;
    case page::finished:
    case page::failed: {
        const result_page_texts texts = result_texts(state);
        draw_centred(dc, texts.thanks, {90, band_top, 390, band_bottom});
        draw_line(dc, texts.result, 10, 150);
        draw_line(dc, texts.folder, 10, 170);
        draw_line(dc, texts.file_id, 10, 215);
        break;
    }
    }
}

} // namespace

result_page_texts result_texts(const App& state) {
    const PackageState& package = package_state();
    // Support can match a File ID only with a package it has received.
    result_page_texts texts{ui_text(package.sent.load() ? text_id::thank_you : text_id::thank_you_only),
                            state.result_text};
    if (result_offers_package(state)) {
        texts.folder = ui_text(text_id::copy_stored_in);
        texts.file_id = support::format_wide(ui_text(text_id::file_id).c_str(), package.file_id.c_str());
    }
    return texts;
}

bool paint_main_window(App& state) {
    PAINTSTRUCT paint{};
    const HDC window_dc = BeginPaint(state.window, &paint);
    if (window_dc == nullptr) {
        return false;
    }
    bool painted = false;
    RECT client{};
    GetClientRect(state.window, &client);
    // Drawn whole in memory and copied at once: no flicker while the spinners turn.
    const memory_dc dc(CreateCompatibleDC(window_dc));
    const gdi_bitmap canvas(CreateCompatibleBitmap(window_dc, client.right, client.bottom));
    if (dc && canvas && state.page0 != nullptr) {
        const selected_object target(dc.get(), canvas.get());
        paint_header(dc.get(), state, client);
        paint_body(dc.get(), state, client);
        painted = BitBlt(window_dc, 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY) != FALSE;
    }
    EndPaint(state.window, &paint);
    return painted;
}

} // namespace zel::app
