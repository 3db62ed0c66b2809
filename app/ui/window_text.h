// window_text.h: the whole text of a control, however long.
//
// The form's boxes take texts longer than any fixed buffer (a description of a thousand
// characters), and a text cut short would be sent and shown again cut in the middle of a word.
//
//   const std::wstring description = zel::app::window_text(state.description);
#pragma once
#include <string>
#include <windows.h>

namespace zel::app {

std::wstring window_text(HWND control);

} // namespace zel::app
