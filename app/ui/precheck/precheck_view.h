// precheck_view.h: what the pre-check changes on the first page, and what it is told by.
//
// The pre-check runs on a thread of its own; the page's two status panels are its view. A
// panel is idle, running, passed or failed; its "Learn more" link shows only when it failed.
// The view decides how the changes reach the window (its own thread starts and stops timers).
// Lines and links are kept as what they say, not as text: a change of language writes them again.
#pragma once
#include "app/submission/support_articles.h"

#include <functional>
#include <string>

namespace zel::app {

enum class check_panel { status, compatibility };

// The values are the panels' own state numbers.
enum class panel_state { idle = 0, failed = 1, passed = 2, running = 3 };

// One RTF fragment of a panel's details, made in the UI language each time it is written.
using details_line = std::function<std::wstring()>;

class precheck_view {
public:
    virtual ~precheck_view() = default;
    virtual void clear_details(check_panel panel) = 0;
    virtual void set_state(check_panel panel, panel_state state) = 0;
    // The panel's "Learn more" link points at the article, in the UI language.
    virtual void set_link(check_panel panel, support_article article) = 0;
    // One line at the end of the panel's details.
    virtual void append(check_panel panel, details_line line) = 0;
    // The checks are over: the page may move on.
    virtual void finished() = 0;
};

} // namespace zel::app
