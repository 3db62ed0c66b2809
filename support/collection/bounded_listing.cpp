// bounded_listing.cpp: see bounded_listing.h.
#include "support/collection/bounded_listing.h"

#include "support/collection/log/support_log.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/threads/abandonable_step.h"

#include <windows.h>

namespace zel::support_fwk::detail {

namespace {

// Thrown only to leave the wait: never seen outside run_listing_within.
struct bound_passed {};

std::string did_not_answer(const listing_kind& kind, std::chrono::milliseconds bound) {
    return std::string(kind.source) + " did not answer within " + std::to_string(tasklib::whole_seconds(bound)) + " s";
}

} // namespace

bool run_listing_within(std::function<void(const std::atomic<bool>& abandoned)> step, const listing_bound& bound) {
    // Without a passed function, a length of zero or less gives up before the step is started, so
    // nothing is read and list_keeping_within ends in the time-out error. With one, the length is
    // not looked at here.
    if (!bound.passed && bound.length.count() <= 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound.length;
    try {
        tasklib::run_abandonable_step(std::move(step), [&bound, deadline] {
            // A given passed replaces the clock entirely. Throwing is how this check ends the
            // wait, and only bound_passed is caught below, so an error from the step itself still
            // reaches the caller.
            if (bound.passed ? bound.passed() : std::chrono::steady_clock::now() >= deadline) {
                throw bound_passed{};
            }
        });
    } catch (const bound_passed&) {
        return false;
    }
    return true;
}

void listing_ran_out(const listing_kind& kind, std::chrono::milliseconds bound) {
    const std::string text = did_not_answer(kind, bound);
    support_log("%s: %s is not known", text.c_str(), kind.what);
    // The error carries only the did-not-answer text; that the list is not known stands in the log
    // line alone.
    throw exceptions::error(ERROR_TIMEOUT, text);
}

std::string listing_kept_part(const listing_kind& kind, const char* holder, std::chrono::milliseconds bound,
                              std::size_t entries) {
    // With 12 services read in 30000 ms: "The service manager did not answer within 30 s: the list
    // of services holds only the 12 services read before". This text is never empty, which is what
    // makes is_partial() true.
    const std::string text = did_not_answer(kind, bound) + ": " + holder + " holds only the " +
                             std::to_string(entries) + " " + kind.things + " read before";
    support_log("%s", text.c_str());
    return text;
}

} // namespace zel::support_fwk::detail
