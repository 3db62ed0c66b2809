#include "app/ui/precheck.h"

#include "app/ui/precheck/precheck_runner.h"

#include "support/collection/log/support_log.h"

#include "framework/core/processes/detached_thread.h"

#include <exception>

namespace zel::app {

void start_precheck(std::shared_ptr<precheck_view> view) {
    // Whatever fails, the view hears that the checks are over: the form is reachable whatever
    // the checks found, and a silent run goes on.
    try {
        sys::start_detached_thread([view]() noexcept {
            try {
                process_precheck().run(*view);
            } catch (const std::exception& failure) {
                support_log("The pre-check failed: %s", failure.what());
                view->finished();
            }
        });
    } catch (const std::exception& failure) {
        support_log("The pre-check could not start: %s", failure.what());
        view->finished();
    }
}

} // namespace zel::app
