/*
 * Runs the first page's checks in a fixed order on the calling thread and reports each outcome to
 * the view. run() makes one page_clock and passes it down, so the waits of the probes and the
 * events come out of the same page deadline. The start probe is called directly with a timeout;
 * the other probes go through tasklib::answer_within, where an empty optional means no answer in
 * time and leads to not_known. The status checks return a bool that decides their panel's state,
 * while the compatibility check sets its own. The one result kept from run to run is
 * service_not_responding_.
 */
#include "app/ui/precheck/precheck_runner.h"

#include "app/analytics/analytics_event.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/links/article_link.h"
#include "app/ui/precheck/installed_product.h"
#include "app/ui/precheck/precheck_lines.h"

#include "framework/product/identity/product_info.h"
#include "framework/tasks/threads/abandonable_step.h"
#include "support/collection/log/support_log.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace zel::app {

using std::chrono::milliseconds;

namespace {

constexpr const wchar_t* category = L"Step1";

// "FAIL:", the sentence and the article's address, in the language the line is written in.
details_line linked_failure(unsigned sentence, support_article article) {
    // The article's link is looked up inside the closure, at each writing of the line, so it
    // follows a change of language. Both values are captured by copy because the line is used
    // after this call has returned.
    return [sentence, article] { return failure_with_link_line(sentence, article_link(article)); };
}

// The Security Center's walk ends at its own bound with what it found in time; the check waits
// this much longer for it to hand that over, and leaves only a walk that ignores its bound.
constexpr milliseconds security_center_handover{1000};

} // namespace

// What is left of the page's bound.
class precheck_runner::page_clock {
public:
    // The deadline is fixed once, on the steady clock, so a change of the system's time neither
    // shortens nor lengthens the page's bound.
    explicit page_clock(milliseconds bound) : deadline_(std::chrono::steady_clock::now() + bound) {}

    // The check's own bound, or what is left of the page's when that is less (never below 0).
    milliseconds wait_for(milliseconds own) const {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline_ - std::chrono::steady_clock::now());
        // With an own bound of 15000 ms and 4000 ms left the wait is 4000; once the deadline has
        // passed, left is negative and the outer max turns it into 0.
        return std::max(milliseconds(0), std::min(own, left));
    }

private:
    std::chrono::steady_clock::time_point deadline_;
};

precheck_probes system_probes() {
    precheck_probes probes;
    probes.product_installed = [] { return detect_installed_product(); };
    probes.latest_version = check_latest_version;
    probes.query_service = [] { return query_service(product::antivirus_display_name()); };
    probes.start_service = [](DWORD timeout_ms) {
        return start_service_within(product::antivirus_display_name(), timeout_ms);
    };
    probes.other_antivirus = [](std::wstring& names, milliseconds bound) {
        return query_security_center_products(names, bound);
    };
    return probes;
}

precheck_runner::precheck_runner(precheck_probes probes, event_sender send)
    : probes_(std::move(probes)), send_(std::move(send)) {}

void precheck_runner::event(const wchar_t* action, const std::wstring& label, uint32_t value,
                            const page_clock& page) {
    const milliseconds wait = page.wait_for(probes_.bounds.event);
    // The step may still be running after this call has given up on it, so it owns copies of the
    // sender and the label and touches no member. action is copied only as a pointer, so callers
    // must pass text that outlives the step, such as the literals used in this class.
    const bool sent = tasklib::run_step_within(
        [send = send_, action, label, value](const std::atomic<bool>&) { send(category, action, label, value); },
        wait);
    if (!sent) {
        support_log("The pre-check's analytics event %S \"%S\" was not sent within %u s", action, label.c_str(),
                    tasklib::whole_seconds(wait));
    }
}

void precheck_runner::not_known(precheck_view& view, check_panel panel, const wchar_t* action, const char* check,
                                milliseconds waited, const page_clock& page) {
    // waited is the capped wait, not the check's usual bound: a 15 s check that had 4 s of the
    // page left is reported as 4 s.
    const unsigned seconds = tasklib::whole_seconds(waited);
    support_log("The pre-check's %s did not end within %u s: its result is not known", check, seconds);
    event(action, L"Not known: no answer within " + std::to_wstring(seconds) + L" s", 0, page);
    view.append(panel, [] { return failure_line(text_id::check_not_known); });
}

bool precheck_runner::check_product(precheck_view& view, const page_clock& page) {
    view.append(check_panel::status, [] { return plain_line(text_id::detecting_installed); });
    const milliseconds wait = page.wait_for(probes_.bounds.product);
    // Two facts in one value: an empty optional means the probe gave no answer, while false is a
    // real answer that the product is absent. Testing installed before *installed keeps them
    // apart.
    const std::optional<bool> installed = tasklib::answer_within(wait, probes_.product_installed);
    if (!installed) {
        view.set_link(check_panel::status, support_article::support_file);
        not_known(view, check_panel::status, L"IsVelmoraInstalled", "product check", wait, page);
        return false;
    }
    if (*installed) {
        event(L"IsVelmoraInstalled", L"True", 0, page);
        view.append(check_panel::status, success_line);
        view.append(check_panel::status, separator_line);
        return true;
    }
    event(L"IsVelmoraInstalled", L"False", 0, page);
    view.set_link(check_panel::status, support_article::download);
    view.append(check_panel::status, linked_failure(text_id::product_not_found, support_article::download));
    return false;
}

bool precheck_runner::check_version(precheck_view& view, const page_clock& page) {
    const milliseconds wait = page.wait_for(probes_.bounds.version);
    const std::optional<version_check_outcome> outcome = tasklib::answer_within(wait, probes_.latest_version);
    view.append(check_panel::status, [] { return plain_line(text_id::detecting_version); });
    if (!outcome) {
        view.set_link(check_panel::status, support_article::upgrade_troubleshooting);
        not_known(view, check_panel::status, L"DetectVersion", "version check", wait, page);
        // The service check follows even after an unknown version, so its lines are set apart on
        // this path too.
        view.append(check_panel::status, separator_line);
        return false;
    }
    const version_check_event checked = version_event_of(*outcome);
    event(L"DetectVersion", checked.label, checked.value, page);
    switch (outcome->result) {
    case version_check_result::download_failed:
    case version_check_result::list_unreadable:
        view.set_link(check_panel::status, support_article::upgrade_troubleshooting);
        view.append(check_panel::status,
                    linked_failure(text_id::version_unknown, support_article::upgrade_troubleshooting));
        break;
    case version_check_result::out_of_date:
        view.set_link(check_panel::status, support_article::download);
        view.append(check_panel::status, [versions = outcome->versions] {
            return out_of_date_line(versions, article_link(support_article::download));
        });
        break;
    case version_check_result::up_to_date:
        view.append(check_panel::status, success_line);
        break;
    }
    view.append(check_panel::status, separator_line);
    // The verdict is the outcome's own passed(); the switch above only picks the link and the
    // lines.
    return outcome->passed();
}

bool precheck_runner::check_service(precheck_view& view, const page_clock& page) {
    view.append(check_panel::status, [] { return plain_line(text_id::verifying_service); });
    view.set_link(check_panel::status, support_article::service);
    // The flag is set by start_service after a full wait and is not cleared again; while it is
    // set, neither the query nor another start is tried.
    if (service_not_responding_.load()) {
        event(L"IsServiceRunning", L"Service does not respond", 0, page);
        view.append(check_panel::status, [] { return failure_line(text_id::service_not_responding); });
        return false;
    }
    const milliseconds wait = page.wait_for(probes_.bounds.service_query);
    const std::optional<service_status> status = tasklib::answer_within(wait, probes_.query_service);
    if (!status) {
        not_known(view, check_panel::status, L"IsServiceRunning", "service check", wait, page);
        return false;
    }
    // A nonzero error means the state could not be read, so running is not consulted and no start
    // is tried.
    if (status->error != 0) {
        event(L"IsServiceRunning", L"Unable to check service status", status->error, page);
        view.append(check_panel::status, [error = status->error] {
            return failure_with_system_text_line(text_id::service_not_detected, error);
        });
        return false;
    }
    if (status->running) {
        event(L"IsServiceRunning", L"True", 0, page);
        view.append(check_panel::status, success_line);
        return true;
    }
    event(L"IsServiceRunning", L"False", 0, page);
    view.append(check_panel::status, [] { return failure_line(text_id::service_not_running); });
    view.append(check_panel::status, [] { return plain_line(text_id::starting_service); });
    // The start's outcome becomes this check's: a service found stopped but started in time still
    // passes.
    return start_service(view, page);
}

bool precheck_runner::start_service(precheck_view& view, const page_clock& page) {
    const milliseconds wait = page.wait_for(probes_.bounds.service_start);
    // The start waits for itself; only a start of the page's last moments is not waited for at all.
    const std::optional<service_start> start =
        wait.count() > 0 ? std::optional(probes_.start_service(static_cast<DWORD>(wait.count()))) : std::nullopt;
    // Only a timeout of the full bound counts against the service. With 20000 ms of the page left,
    // wait is below the default bound of 60000 ms, so a timeout is not known and a later run may
    // try again; with wait equal to 60000 it falls through to the branch that sets the flag.
    if (!start || (start->timed_out && wait < probes_.bounds.service_start)) {
        // Cut short by the page's bound: the service may yet start in its own time.
        not_known(view, check_panel::status, L"IsServiceRunning", "service start", wait, page);
        return false;
    }
    if (start->timed_out) {
        event(L"IsServiceRunning", L"Service does not respond", 0, page);
        service_not_responding_.store(true);
        view.append(check_panel::status, [] { return failure_line(text_id::service_not_responding); });
        return false;
    }
    if (start->result != 0) {
        event(L"IsServiceRunning", L"Try to start service - fail", start->result, page);
        view.append(check_panel::status, [result = start->result] {
            return failure_with_system_text_line(text_id::service_start_failed, result, true);
        });
        return false;
    }
    event(L"IsServiceRunning", L"Try to start service - success", 0, page);
    view.append(check_panel::status, success_line);
    return true;
}

void precheck_runner::check_compatibility(precheck_view& view, const page_clock& page) {
    view.set_state(check_panel::compatibility, panel_state::running);
    view.append(check_panel::compatibility, [] { return plain_line(text_id::detecting_other_av); });
    const milliseconds wait = page.wait_for(probes_.bounds.other_antivirus);
    // A check left with no time is not known at once.
    const milliseconds handover = wait.count() > 0 ? security_center_handover : milliseconds(0);
    using answer = std::pair<other_antivirus, std::wstring>;
    // The names travel back inside the answer instead of through a captured reference, because the
    // thread may outlive this function; the probe is copied for the same reason. The probe gets
    // wait and the thread a little more: with wait at 10000 ms the answer is awaited for 11000 ms,
    // and with 0 for 0.
    const std::optional<answer> found =
        tasklib::answer_within<answer>(wait + handover, [probe = probes_.other_antivirus, wait] {
            std::wstring names;
            const other_antivirus result = probe(names, wait);
            return answer(result, names);
        });
    // Two roads lead here: the thread did not hand over in time, or the walk itself reported
    // not_known. found is tested first, as an empty optional has no first to read.
    if (!found || found->first == other_antivirus::not_known) {
        view.set_link(check_panel::compatibility, support_article::other_antivirus);
        view.set_state(check_panel::compatibility, panel_state::failed);
        not_known(view, check_panel::compatibility, L"CheckAnotherAV", "check of other anti-virus products", wait,
                  page);
        return;
    }
    if (found->first == other_antivirus::found) {
        // second already ends each name with a comma, so two products give "True: Name A,Name B,".
        event(L"CheckAnotherAV", L"True: " + found->second, 0, page);
        view.set_link(check_panel::compatibility, support_article::other_antivirus);
        view.set_state(check_panel::compatibility, panel_state::failed);
        view.append(check_panel::compatibility,
                    linked_failure(text_id::other_av_found, support_article::other_antivirus));
    } else {
        event(L"CheckAnotherAV", L"No another AV", 0, page);
        view.set_state(check_panel::compatibility, panel_state::passed);
        view.append(check_panel::compatibility, success_line);
    }
}

void precheck_runner::run(precheck_view& view) {
    // Made anew for each run, so the page's whole bound starts with the run's first check.
    const page_clock page(probes_.bounds.page);
    check_panel current = check_panel::status;
    try {
        view.clear_details(check_panel::status);
        view.clear_details(check_panel::compatibility);
        view.set_state(check_panel::status, panel_state::running);
        // False covers both an absent product and an unanswered check; either skips the version
        // and service checks, but not the compatibility check.
        bool passed = check_product(view, page);
        if (passed) {
            // Both run whatever the version check found; the panel fails when either fails.
            const bool version_passed = check_version(view, page);
            const bool service_passed = check_service(view, page);
            passed = version_passed && service_passed;
        }
        view.set_state(check_panel::status, passed ? panel_state::passed : panel_state::failed);
        // Moved on only after the status panel has its verdict: an exception from the
        // compatibility check then leaves that verdict as it is.
        current = check_panel::compatibility;
        check_compatibility(view, page);
    } catch (const std::exception& failure) {
        // A check that could not end fails its panel, and the panels after it: none of them may
        // read as passed or stay running.
        support_log("The pre-check failed: %s", failure.what());
        if (current == check_panel::status) {
            view.set_state(check_panel::status, panel_state::failed);
        }
        // Failed in either case: the exception came from this panel's check or kept it from
        // starting.
        view.set_state(check_panel::compatibility, panel_state::failed);
    }
    // Outside the try, so the page is released after a caught failure as well as after a full run.
    view.finished();
}

precheck_runner& process_precheck() {
    // Built on the first call and shared from then on, which is what makes service_not_responding_
    // last for the whole process. Concurrent first calls still construct it once.
    static precheck_runner runner(system_probes(),
                                  [](const wchar_t* category, const wchar_t* action, const std::wstring& label,
                                     uint32_t value) { send_analytics_event(category, action, label.c_str(), value); });
    return runner;
}

} // namespace zel::app
