/*
 * Loads the rich edit library and starts GDI+ for the object's lifetime; a zero token marks a
 * failed start, which skips the shutdown.
 */
#include "app/ui/gui_libraries.h"

#include "app/ui/paint/gdiplus_api.h"

namespace zel::app {

gui_libraries::gui_libraries() noexcept : rich_edit_(LoadLibraryW(L"Riched32.dll")) {
    const Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gdiplus_token_, &input, nullptr) != Gdiplus::Ok) {
        gdiplus_token_ = 0;
    }
}

gui_libraries::~gui_libraries() {
    if (gdiplus_token_ != 0) {
        Gdiplus::GdiplusShutdown(gdiplus_token_);
    }
}

} // namespace zel::app
