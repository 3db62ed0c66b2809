// gdi_objects.h: owners of the GDI objects and device contexts the window paints with.
//
//   zel::app::gdi_brush fill(CreateSolidBrush(RGB(242, 242, 242)));
//   zel::app::window_dc dc(label);
//   zel::app::selected_object font(dc.get(), label_font);  // the previous object back on exit
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <string>
#include <windows.h>

namespace zel::app {

template <class Object>
struct gdi_object_traits {
    using handle_type = Object;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type object) noexcept { DeleteObject(object); }
};

using gdi_brush = win::basic_unique_handle<gdi_object_traits<HBRUSH>>;
using gdi_font = win::basic_unique_handle<gdi_object_traits<HFONT>>;
using gdi_pen = win::basic_unique_handle<gdi_object_traits<HPEN>>;
using gdi_bitmap = win::basic_unique_handle<gdi_object_traits<HBITMAP>>;

struct memory_dc_traits {
    using handle_type = HDC;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type dc) noexcept { DeleteDC(dc); }
};

using memory_dc = win::basic_unique_handle<memory_dc_traits>;

// A window's device context from GetDC, released when it goes.
class window_dc {
public:
    explicit window_dc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~window_dc() {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    window_dc(const window_dc&) = delete;
    window_dc& operator=(const window_dc&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context while this lives.
class selected_object {
public:
    selected_object(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~selected_object() { SelectObject(dc_, previous_); }
    selected_object(const selected_object&) = delete;
    selected_object& operator=(const selected_object&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// The width of text in a control's font, on that control's screen.
inline int text_width(HWND control, const std::wstring& text) {
    SIZE size{};
    const window_dc dc(control);
    const selected_object font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

} // namespace zel::app
