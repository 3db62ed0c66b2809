// gui_libraries.h: the libraries the window needs loaded for as long as it lives.
//
// The status panels' details boxes are "RichEdit20W" controls, a class that exists once
// "Riched32.dll" is loaded (it brings the newer RichEdit with it); the spinners and marks are
// drawn with GDI+, which must be started before the first drawing and shut down after the last.
//
//   const zel::app::gui_libraries libraries;  // in the main function, around the message loop
#pragma once
#include <cstdint>
#include <windows.h>

namespace zel::app {

class gui_libraries {
public:
    gui_libraries() noexcept;
    ~gui_libraries();
    gui_libraries(const gui_libraries&) = delete;
    gui_libraries& operator=(const gui_libraries&) = delete;

    bool rich_edit_loaded() const noexcept { return rich_edit_ != nullptr; }
    bool gdiplus_started() const noexcept { return gdiplus_token_ != 0; }

private:
    HMODULE rich_edit_ = nullptr;
    ULONG_PTR gdiplus_token_ = 0;
};

} // namespace zel::app
