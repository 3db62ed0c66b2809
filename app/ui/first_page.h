// first_page.h: the pre-check page's own parts: the two status panels, the language list, the
// help link, the window's fonts and pictures, the texts of every control in the UI language,
// and the messages only that page handles.
//
// START turns the panels idle, starts the page's timer (30 ms: the running panels' spinners)
// and the pre-check thread; the pre-check's end comes back as precheck_done_message, and the
// window's own thread then enables START and Next and stops the timer. A language chosen in
// the list rewrites every text and resizes the window for it; the panels keep their results,
// written again in that language.
#pragma once
#include "app/ui/main_window.h"
#include "app/ui/paint/gdi_objects.h"
#include "app/ui/panels/status_panel.h"
#include "app/ui/window_precheck_view.h"

#include <optional>
#include <windows.h>

namespace zel::app {

inline constexpr UINT_PTR progress_timer = 1;

struct first_page {
    status_panel status;
    status_panel compatibility;
    window_precheck_view view;
    gdi_font font;        // "Segoe UI" 10 points: controls, panels, body text
    gdi_font title_font;  // "Segoe UI" 12 points: the header's title
    gdi_bitmap logo;
    gdi_bitmap header_picture;
    gdi_bitmap passed_mark;
    gdi_bitmap failed_mark;
    HWND language_box = nullptr;
    HWND help_link = nullptr;
};

// WM_CREATE: the fonts, pictures, panels, language list and help link; every control gets the
// font. Then the texts in the UI language.
void create_first_page(App& state);

// The window's width, the panels' places, every control's text and the language list, in the
// UI language.
void load_texts(App& state);

// What the page layout does beyond the buttons: the language list and the help link shown on
// page 0 (placed under the panels), hidden elsewhere; on page 0 the panels' details hold their
// descriptions again. While a package is made (pages 2 to 4) the same timer turns the large
// spinner; the form and the result pages stop it.
void layout_first_page(App& state);

// START: panels idle, the page's timer, the pre-check thread.
void start_checks(App& state);

// The messages the first page handles (its timer, the pre-check's end, the details boxes'
// notifications, the pointer over the panels, the language list); none for the others.
std::optional<LRESULT> first_page_message(App& state, UINT message, WPARAM wparam, LPARAM lparam);

} // namespace zel::app
