/*
 * Draws the main window with GDI: paint_main_window builds the picture in a memory bitmap, header
 * first, then body, and copies it to the screen. The header has to come first, because its
 * rectangle and bands cover the full client area and would wipe out what the body draws. The
 * wording and its areas come from header_text, page_texts and result_texts, which work them out
 * from App without a device context. Fonts, pictures and panels are borrowed from App's page0,
 * which must exist before anything is drawn.
 */
#include "app/ui/window_paint.h"

#include "app/generation/package_state.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/caption_marks.h"
#include "app/ui/first_page.h"
#include "app/ui/package_links.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/paint/painted_text.h"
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

// Copies the bitmap unscaled, its top left corner at (x, y). A null bitmap, or one whose size
// cannot be read, is skipped, and the rest of the page is still painted.
void draw_bitmap(HDC dc, HBITMAP bitmap, int x, int y) {
    BITMAP size{};
    const memory_dc source(CreateCompatibleDC(dc));
    if (bitmap == nullptr || !source || GetObjectW(bitmap, sizeof(size), &size) == 0) {
        return;
    }
    // Declared after source and so destroyed before it, while the DC the bitmap is selected into
    // still exists.
    const selected_object picture(source.get(), bitmap);
    BitBlt(dc, x, y, size.bmWidth, size.bmHeight, source.get(), 0, 0, SRCCOPY);
}

// A mark that is not hot stays grey whatever pressed says, since the one pressed flag serves both
// marks.
COLORREF mark_colour(const App& state, bool hot) {
    return !hot ? RGB(190, 190, 190) : state.pressed ? RGB(0, 190, 190) : RGB(255, 133, 0);
}

void paint_header(HDC dc, const App& state, const RECT& client) {
    const first_page& page = *state.page0;
    {
        // Declared before the objects that select into the DC, so it is destroyed after them: GDI
        // does not delete a brush that is still selected.
        const gdi_brush fill_brush(CreateSolidBrush(header_colour));
        const selected_object pen(dc, GetStockObject(BLACK_PEN));
        const selected_object brush(dc, fill_brush.get());
        // Outlines with the black pen and fills with the brush. The two bands below start at x 1
        // and end a pixel short of the right and bottom edges, which leaves this border visible.
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
    }
    draw_bitmap(dc, page.logo.get(), 10, 10);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(230, 230, 230));
    draw_painted_text(dc, header_text(state, client));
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
    // Has to follow the white fill, which covers y 50 to 140 and would hide the picture.
    draw_bitmap(dc, page.header_picture.get(), 30, 76);
}

void paint_body(HDC dc, const App& state, const RECT& client) {
    const first_page& page = *state.page0;
    SetTextColor(dc, body_text_colour);
    SetBkMode(dc, TRANSPARENT);
    for (const painted_text& text : page_texts(state, client)) {
        draw_painted_text(dc, text);
    }
    // A 36 pixel square centred across the window: in a client area 460 wide it runs from x 212 to
    // 248.
    const RECT spinner{client.right / 2 - 18, 160, client.right / 2 + 18, 196};
    switch (state.current) {
    case page::precheck: {
        const panel_marks marks{page.passed_mark.get(), page.failed_mark.get()};
        page.status.paint(dc, marks);
        page.compatibility.paint(dc, marks);
        break;
    }
    case page::generating:
    case page::uploading:
    case page::stopping:
        draw_spinner(dc, spinner, state.spinner_frame);
        break;
    default:
        break;
    }
}

// A control's place in the window's client area.
RECT place_of(HWND control, HWND window) {
    RECT place{};
    GetWindowRect(control, &place);
    // GetWindowRect gives screen coordinates. A RECT is laid out as two POINTs, so one call with a
    // count of 2 converts both corners.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// The labels left of the form's boxes (each ending where its box begins) and above the description.
void add_form_texts(std::vector<painted_text>& texts, const App& state, const RECT& client, HFONT font) {
    texts.push_back({ui_text(text_id::form_intro), {90, 67, 380, band_bottom}, font});
    // The right edge is read from the live box, so the boxes must be in their places before these
    // texts are asked for.
    texts.push_back({ui_text(text_id::email_label), {10, 150, place_of(state.email, state.window).left, 172}, font});
    texts.push_back({ui_text(text_id::ticket_label), {10, 180, place_of(state.ticket, state.window).left, 204}, font});
    texts.push_back({ui_text(text_id::description_label), {10, 210, client.right - 10, 236}, font});
    // The note brings its area along from App, while the line after it hangs on the bottom edge:
    // in a client area 400 high it lies from y 340 to 360.
    if (!state.last_package_note.empty()) {
        texts.push_back({state.last_package_note, state.last_package_note_area, font});
        texts.push_back(
            {ui_text(text_id::make_new_file), {10, client.bottom - 60, client.right - 10, client.bottom - 40}, font});
    }
}

} // namespace

result_page_texts result_texts(const App& state) {
    const PackageState& package = package_state();
    // Support can match a File ID only with a package it has received.
    result_page_texts texts{ui_text(package.sent.load() ? text_id::thank_you : text_id::thank_you_only),
                            state.result_text};
    // Without a package to offer, folder and file_id stay empty. page_texts then drops them, and
    // the other rows keep their places.
    if (result_offers_package(state)) {
        texts.folder = ui_text(text_id::copy_stored_in);
        // The interface text is itself the format string and gets the File ID as its single
        // argument, so its wording must keep a matching placeholder.
        texts.file_id = support::format_wide(ui_text(text_id::file_id).c_str(), package.file_id.c_str());
    }
    return texts;
}

painted_text header_text(const App& state, const RECT& client) {
    // Up to the minimise mark.
    return {ui_text(text_id::title), {130, 13, minimise_mark_rect(client.right).left - 4, band_top},
            state.page0->title_font.get()};
}

// Each text carries a font handle borrowed from page0, so the list is for use while page0 lives.
std::vector<painted_text> page_texts(const App& state, const RECT& client) {
    const HFONT font = state.page0->font.get();
    std::vector<painted_text> texts;
    switch (state.current) {
    case page::precheck:
        texts.push_back({ui_text(text_id::precheck_intro), {90, band_top, 400, band_bottom}, font, true});
        break;
    case page::form:
        add_form_texts(texts, state, client, font);
        break;
    case page::generating:
    case page::uploading:
        texts.push_back({ui_text(state.current == page::generating ? text_id::generating : text_id::uploading),
                         {90, 85, 400, band_bottom}, font});
        break;
    case page::stopping:
        texts.push_back({ui_text(text_id::stopping), {90, 85, 340, band_bottom}, font});
        break;
    case page::finished:
    case page::failed: {
        // Between the path's link (at 191) and the what-next link (at 236).
        const result_page_texts result = result_texts(state);
        const int right = client.right - 10;
        texts.push_back({result.thanks, {90, band_top, 390, band_bottom}, font, true});
        texts.push_back({result.result, {10, 150, right, 170}, font});
        texts.push_back({result.folder, {10, 170, right, 191}, font});
        texts.push_back({result.file_id, {10, 215, right, 236}, font});
        break;
    }
    }
    // Dropping empty texts once, here, lets the cases above push theirs without testing them.
    std::erase_if(texts, [](const painted_text& text) { return text.text.empty(); });
    return texts;
}

// False when BeginPaint fails, the memory DC or bitmap cannot be made, page0 is still null, or the
// final copy fails.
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
    // Made to match the window's DC: a new memory DC holds a one by one monochrome bitmap, and a
    // canvas made to match that would lose the colours.
    const gdi_bitmap canvas(CreateCompatibleBitmap(window_dc, client.right, client.bottom));
    if (dc && canvas && state.page0 != nullptr) {
        // Ends with this block, before canvas and dc are destroyed.
        const selected_object target(dc.get(), canvas.get());
        paint_header(dc.get(), state, client);
        paint_body(dc.get(), state, client);
        painted = BitBlt(window_dc, 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY) != FALSE;
    }
    // Reached also when nothing was drawn, since a BeginPaint that succeeded must be paired with
    // EndPaint.
    EndPaint(state.window, &paint);
    return painted;
}

} // namespace zel::app
