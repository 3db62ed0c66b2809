// window_precheck_view.h: the pre-check's view of the first page: its two status panels, and
// the window told when the checks are over.
//
// The panels change from the pre-check's thread (their state, link and details); the end is
// posted to the window, whose own thread enables Next and stops the page's timer.
#pragma once
#include "app/ui/precheck/precheck_view.h"

#include <windows.h>

namespace zel::app {

class status_panel;

class window_precheck_view : public precheck_view {
public:
    void attach(HWND window, status_panel* status, status_panel* compatibility);

    void clear_details(check_panel panel) override;
    void set_state(check_panel panel, panel_state state) override;
    void set_link(check_panel panel, support_article article) override;
    void append(check_panel panel, details_line line) override;
    void finished() override;

private:
    status_panel* panel(check_panel which) const;

    HWND window_ = nullptr;
    status_panel* status_ = nullptr;
    status_panel* compatibility_ = nullptr;
};

} // namespace zel::app
