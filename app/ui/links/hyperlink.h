// hyperlink.h: a static control that works as a web link.
//
// The static shows its text in blue with an underlined copy of its font, on the background
// colour kept in its user data (GWLP_USERDATA; light grey when 0), shows the hand cursor and
// opens its target through open_link when clicked. Its parent paints it so (WM_CTLCOLORSTATIC);
// both are subclassed once, and a link made again only changes text and target. Another
// thread may change the target of a link made on its window's thread, which must then
// process messages.
//
//   SetWindowLongPtrW(label, GWLP_USERDATA, RGB(242, 242, 242));
//   zel::app::create_hyperlink(window, label, L"Learn more", address);
#pragma once
#include <string>
#include <windows.h>

namespace zel::app {

inline constexpr COLORREF link_background = RGB(242, 242, 242);

void create_hyperlink(HWND parent, HWND label, const std::wstring& text, const std::wstring& target,
                      const std::wstring& parameters = {});

// Resizes the static to its text in its own font.
void fit_static_to_text(HWND label, const std::wstring& text);

} // namespace zel::app
