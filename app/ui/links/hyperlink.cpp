#include "app/ui/links/hyperlink.h"

#include "app/ui/links/link_opener.h"
#include "app/ui/paint/gdi_objects.h"

#include <commctrl.h>
#include <exception>
#include <memory>

namespace zel::app {

namespace {

constexpr UINT_PTR link_subclass = 0x4C4E4B31;    // the static's
constexpr UINT_PTR parent_subclass = 0x4C4E4B32;  // its parent's
// Sent by another thread: lParam points to the link's new link_data.
constexpr UINT retarget_message = WM_APP + 0x4C4E;

struct link_data {
    std::wstring target;
    std::wstring parameters;
};

struct parent_data {
    gdi_font link_font;  // made on first use from the static's font
    gdi_brush brush;     // of the colour the last link painted asked for
};

COLORREF background_of(HWND label) {
    const auto colour = static_cast<COLORREF>(GetWindowLongPtrW(label, GWLP_USERDATA));
    return colour != 0 ? colour : link_background;
}

LRESULT CALLBACK link_proc(HWND label, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) noexcept;

link_data* data_of(HWND label) {
    DWORD_PTR data = 0;
    return GetWindowSubclass(label, link_proc, link_subclass, &data) ? reinterpret_cast<link_data*>(data) : nullptr;
}

// No C++ exception may leave a window procedure.
LRESULT CALLBACK link_proc(HWND label, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) noexcept {
    auto* link = reinterpret_cast<link_data*>(data);
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_LBUTTONDOWN:
        try {
            open_link(link->target, link->parameters);
        } catch (const std::exception&) {
            // A link that cannot be opened leaves the window as it is.
        }
        break;
    case retarget_message:
        try {
            *link = *reinterpret_cast<const link_data*>(lparam);
        } catch (const std::exception&) {
            // The link keeps its target.
        }
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(label, link_proc, link_subclass);
        delete link;
        break;
    default:
        break;
    }
    return DefSubclassProc(label, message, wparam, lparam);
}

HFONT underlined_copy(HFONT font) {
    LOGFONTW description{};
    GetObjectW(font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
    description.lfUnderline = TRUE;
    description.lfQuality = ANTIALIASED_QUALITY;
    return CreateFontIndirectW(&description);
}

LRESULT CALLBACK parent_proc(HWND parent, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                             DWORD_PTR data) noexcept {
    auto* owner = reinterpret_cast<parent_data*>(data);
    switch (message) {
    case WM_CTLCOLORSTATIC: {
        const auto label = reinterpret_cast<HWND>(lparam);
        if (data_of(label) == nullptr) {
            break;
        }
        const auto dc = reinterpret_cast<HDC>(wparam);
        if (!owner->link_font) {
            owner->link_font.reset(underlined_copy(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0))));
        }
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkColor(dc, background_of(label));
        SelectObject(dc, owner->link_font.get());
        // The window's links sit on light grey, a panel's on the panel's fill.
        owner->brush.reset(CreateSolidBrush(background_of(label)));
        return reinterpret_cast<LRESULT>(owner->brush.get());
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(parent, parent_proc, parent_subclass);
        delete owner;
        break;
    default:
        break;
    }
    return DefSubclassProc(parent, message, wparam, lparam);
}

} // namespace

void create_hyperlink(HWND parent, HWND label, const std::wstring& text, const std::wstring& target,
                      const std::wstring& parameters) {
    SetWindowTextW(label, text.c_str());
    if (GetWindowThreadProcessId(label, nullptr) != GetCurrentThreadId()) {
        // A window is subclassed, and its link read, only on its own thread (Windows refuses
        // subclassing across threads): another thread hands the new target over.
        const link_data changed{target, parameters};
        SendMessageW(label, retarget_message, 0, reinterpret_cast<LPARAM>(&changed));
        return;
    }
    if (link_data* link = data_of(label)) {
        link->target = target;
        link->parameters = parameters;
    } else {
        auto made = std::make_unique<link_data>(link_data{target, parameters});
        if (SetWindowSubclass(label, link_proc, link_subclass, reinterpret_cast<DWORD_PTR>(made.get()))) {
            made.release();
        }
    }
    DWORD_PTR existing = 0;
    if (!GetWindowSubclass(parent, parent_proc, parent_subclass, &existing)) {
        auto made = std::make_unique<parent_data>();
        if (SetWindowSubclass(parent, parent_proc, parent_subclass, reinterpret_cast<DWORD_PTR>(made.get()))) {
            made.release();
        }
    }
}

void fit_static_to_text(HWND label, const std::wstring& text) {
    const window_dc dc(label);
    const selected_object font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace zel::app
