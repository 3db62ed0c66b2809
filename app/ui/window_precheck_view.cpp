/*
 * Passes the pre-check's reports on to two status panels it borrows, and posts the end of the
 * checks to the window. attach must come before the other calls, as the pointers start null and
 * are used untested; the panels must outlive the checks.
 */
#include "app/ui/window_precheck_view.h"

#include "app/ui/panels/status_panel.h"
#include "app/ui/precheck.h"

#include <utility>

namespace zel::app {

void window_precheck_view::attach(HWND window, status_panel* status, status_panel* compatibility) {
    window_ = window;
    status_ = status;
    compatibility_ = compatibility;
}

status_panel* window_precheck_view::panel(check_panel which) const {
    return which == check_panel::status ? status_ : compatibility_;
}

void window_precheck_view::clear_details(check_panel which) {
    panel(which)->clear_details();
}

void window_precheck_view::set_state(check_panel which, panel_state state) {
    panel(which)->set_state(state);
}

void window_precheck_view::set_link(check_panel which, support_article article) {
    panel(which)->set_link(article);
}

void window_precheck_view::append(check_panel which, details_line line) {
    panel(which)->append(std::move(line));
}

// Posted, not sent, so the pre-check's thread does not wait for the window.
void window_precheck_view::finished() {
    PostMessageW(window_, precheck_done_message, 0, 0);
}

} // namespace zel::app
