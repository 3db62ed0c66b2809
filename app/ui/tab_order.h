// tab_order.h: Tab and Shift+Tab between the window's controls, as in any dialog.
//
// The order is the page's reading order: the e-mail, ticket and description boxes, the language
// list, then the buttons from left to right as their row shows them. Hidden and disabled controls
// are passed over, and the last leads back to the first. Tab leaves the description box instead
// of going into its text, and a box reached by Tab has its text selected. Enter on a button
// reached so presses it (as Space does), and Escape there does what it does on the window; both
// only when meant for the page shown, as on the window (window_keys.h): a held Enter's repeats, or
// an Enter pressed as the page came, press nothing.
//
//   zel::app::keep_tab_order(state);   // once the controls exist
#pragma once
#include "app/ui/main_window.h"

#include <windows.h>

namespace zel::app {

// Orders the window's controls for Tab and gives each the keys above.
void keep_tab_order(App& state);

// Tab at the window itself (its body focused): to the first control, with Shift to the last.
void tab_from_window(HWND window);

} // namespace zel::app
