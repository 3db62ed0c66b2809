// window_paint.h: everything the window draws itself, in one pass through a memory bitmap.
//
// Every page: a dark header (RGB(49, 49, 49), black border) with the logo, the title and the
// minimise and close marks; a white band from y 50 to 140 with the header picture and the
// page's main sentence; light grey below. Then the page's body: the status panels on the first
// page, the spinner while a package is made, the result on the last pages. Every text is painted in
// an area of its own, wrapped within it (painted_text.h), so that no language's words run past the
// window's edge or into the next text.
#pragma once
#include "app/ui/main_window.h"
#include "app/ui/paint/painted_text.h"

#include <string>
#include <vector>

namespace zel::app {

// What the result pages (finished, failed) paint below the header: the thanks in the band (asking
// for the File ID only when the package reached support), the result sentence, and, while the
// page offers the package just made, the folder sentence and its File ID. An empty text is not
// painted.
struct result_page_texts {
    std::wstring thanks;
    std::wstring result;
    std::wstring folder;
    std::wstring file_id;
};

result_page_texts result_texts(const App& state);

// The header's title, up to the caption marks.
painted_text header_text(const App& state, const RECT& client);

// The texts the page paints in its body, each in its area (painted_text.h): none empty.
std::vector<painted_text> page_texts(const App& state, const RECT& client);

// WM_PAINT. True when the page reached the window.
bool paint_main_window(App& state);

} // namespace zel::app
