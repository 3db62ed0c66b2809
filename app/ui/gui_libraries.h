// gui_libraries.h: the libraries the window needs loaded for as long as it lives.
//
// The status panels' details boxes are "RichEdit20W" controls, a class that exists once
// "Riched32.dll" is loaded (it brings the newer RichEdit with it); the spinners and marks are
// drawn with GDI+, which must be started before the first drawing and shut down after the last.
//
//   const zel::app::gui_libraries libraries;  // in the main function, around the message loop
#pragma once
#include "framework/core/handles/basic_unique_handle.h"
#include "framework/core/modules/module_reference.h"

#include <cstdint>
#include <windows.h>

namespace zel::app {

class gui_libraries {
public:
    gui_libraries() noexcept;
    ~gui_libraries();
    gui_libraries(const gui_libraries&) = delete;
    gui_libraries& operator=(const gui_libraries&) = delete;

    bool rich_edit_loaded() const noexcept { return static_cast<bool>(rich_edit_); }
    bool gdiplus_started() const noexcept { return gdiplus_token_ != 0; }

private:
    win::basic_unique_handle<win::module_reference_traits> rich_edit_;
    ULONG_PTR gdiplus_token_ = 0;
};

} // namespace zel::app
