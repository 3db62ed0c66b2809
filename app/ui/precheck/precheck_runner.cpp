#include "app/ui/precheck/precheck_runner.h"

#include "app/analytics/analytics_event.h"
#include "app/texts/ui_text_ids.h"
#include "app/texts/ui_texts.h"
#include "app/ui/links/article_link.h"
#include "app/ui/precheck/installed_product.h"
#include "app/ui/precheck/precheck_lines.h"
#include "app/ui/precheck/security_center.h"

#include "framework/product/identity/product_info.h"
#include "support/collection/log/support_log.h"

#include <exception>

namespace zel::app {

namespace {

constexpr const wchar_t* category = L"Step1";

// "FAIL:", the sentence and the article's address, in the language the line is written in.
details_line linked_failure(unsigned sentence, support_article article) {
    return [sentence, article] { return failure_with_link_line(sentence, article_link(article)); };
}

} // namespace

precheck_probes system_probes() {
    precheck_probes probes;
    probes.product_installed = [] { return detect_installed_product(); };
    probes.latest_version = check_latest_version;
    probes.query_service = [] { return query_service(product::antivirus_display_name()); };
    probes.start_service = [](DWORD timeout_ms) {
        return start_service_within(product::antivirus_display_name(), timeout_ms);
    };
    probes.other_antivirus = query_security_center_products;
    return probes;
}

precheck_runner::precheck_runner(precheck_probes probes, event_sender send)
    : probes_(std::move(probes)), send_(std::move(send)) {}

void precheck_runner::event(const wchar_t* action, const std::wstring& label, uint32_t value) {
    send_(category, action, label, value);
}

bool precheck_runner::check_product(precheck_view& view) {
    view.append(check_panel::status, [] { return plain_line(text_id::detecting_installed); });
    if (probes_.product_installed()) {
        event(L"IsVelmoraInstalled", L"True", 0);
        view.append(check_panel::status, success_line);
        view.append(check_panel::status, separator_line);
        return true;
    }
    event(L"IsVelmoraInstalled", L"False", 0);
    view.set_link(check_panel::status, support_article::download);
    view.append(check_panel::status, linked_failure(text_id::product_not_found, support_article::download));
    return false;
}

bool precheck_runner::check_version(precheck_view& view) {
    const version_check_outcome outcome = probes_.latest_version();
    view.append(check_panel::status, [] { return plain_line(text_id::detecting_version); });
    switch (outcome.result) {
    case version_check_result::download_failed:
    case version_check_result::list_unreadable:
        view.set_link(check_panel::status, support_article::upgrade_troubleshooting);
        view.append(check_panel::status,
                    linked_failure(text_id::version_unknown, support_article::upgrade_troubleshooting));
        break;
    case version_check_result::out_of_date:
        view.set_link(check_panel::status, support_article::download);
        view.append(check_panel::status, [versions = outcome.versions] {
            return out_of_date_line(versions, article_link(support_article::download));
        });
        break;
    case version_check_result::up_to_date:
        view.append(check_panel::status, success_line);
        break;
    }
    view.append(check_panel::status, separator_line);
    return outcome.passed();
}

bool precheck_runner::check_service(precheck_view& view) {
    view.append(check_panel::status, [] { return plain_line(text_id::verifying_service); });
    view.set_link(check_panel::status, support_article::service);
    if (service_not_responding_.load()) {
        event(L"IsServiceRunning", L"Service does not respond", 0);
        view.append(check_panel::status, [] { return failure_line(text_id::service_not_responding); });
        return false;
    }
    const service_status status = probes_.query_service();
    if (status.error != 0) {
        event(L"IsServiceRunning", L"Unable to check service status", status.error);
        view.append(check_panel::status, [error = status.error] {
            return failure_with_system_text_line(text_id::service_not_detected, error);
        });
        return false;
    }
    if (status.running) {
        event(L"IsServiceRunning", L"True", 0);
        view.append(check_panel::status, success_line);
        return true;
    }
    event(L"IsServiceRunning", L"False", 0);
    view.append(check_panel::status, [] { return failure_line(text_id::service_not_running); });
    view.append(check_panel::status, [] { return plain_line(text_id::starting_service); });
    const service_start start = probes_.start_service(probes_.start_wait_ms);
    if (start.timed_out) {
        event(L"IsServiceRunning", L"Service does not respond", 0);
        service_not_responding_.store(true);
        view.append(check_panel::status, [] { return failure_line(text_id::service_not_responding); });
        return false;
    }
    if (start.result != 0) {
        event(L"IsServiceRunning", L"Try to start service - fail", start.result);
        view.append(check_panel::status, [result = start.result] {
            return failure_with_system_text_line(text_id::service_start_failed, result, true);
        });
        return false;
    }
    event(L"IsServiceRunning", L"Try to start service - success", 0);
    view.append(check_panel::status, success_line);
    return true;
}

void precheck_runner::check_compatibility(precheck_view& view) {
    view.set_state(check_panel::compatibility, panel_state::running);
    view.append(check_panel::compatibility, [] { return plain_line(text_id::detecting_other_av); });
    std::wstring names;
    if (probes_.other_antivirus(names)) {
        event(L"CheckAnotherAV", L"True: " + names, 0);
        view.set_link(check_panel::compatibility, support_article::other_antivirus);
        view.set_state(check_panel::compatibility, panel_state::failed);
        view.append(check_panel::compatibility,
                    linked_failure(text_id::other_av_found, support_article::other_antivirus));
    } else {
        event(L"CheckAnotherAV", L"No another AV", 0);
        view.set_state(check_panel::compatibility, panel_state::passed);
        view.append(check_panel::compatibility, success_line);
    }
}

void precheck_runner::run(precheck_view& view) {
    check_panel current = check_panel::status;
    try {
        view.clear_details(check_panel::status);
        view.clear_details(check_panel::compatibility);
        view.set_state(check_panel::status, panel_state::running);
        bool passed = check_product(view);
        if (passed) {
            // Both run whatever the version check found; the panel fails when either fails.
            const bool version_passed = check_version(view);
            const bool service_passed = check_service(view);
            passed = version_passed && service_passed;
        }
        view.set_state(check_panel::status, passed ? panel_state::passed : panel_state::failed);
        current = check_panel::compatibility;
        check_compatibility(view);
    } catch (const std::exception& failure) {
        // A check that could not end fails its panel, and the panels after it: none of them may
        // read as passed or stay running.
        support_log("The pre-check failed: %s", failure.what());
        if (current == check_panel::status) {
            view.set_state(check_panel::status, panel_state::failed);
        }
        view.set_state(check_panel::compatibility, panel_state::failed);
    }
    view.finished();
}

precheck_runner& process_precheck() {
    static precheck_runner runner(system_probes(),
                                  [](const wchar_t* category, const wchar_t* action, const std::wstring& label,
                                     uint32_t value) { send_analytics_event(category, action, label.c_str(), value); });
    return runner;
}

} // namespace zel::app
