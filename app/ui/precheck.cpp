#include "app/ui/precheck.h"

namespace zel::app {

void start_precheck(HWND window, HWND next) {
    EnableWindow(next, TRUE);
    PostMessageW(window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(next));
}

} // namespace zel::app
