// precheck_runner.h: the checks of the first page, one after the other.
//
// The status panel: is the product installed (else the other two are skipped), is it the
// latest version, does its anti-virus service run (else it is started, waited for at most the
// start wait). The compatibility panel: are other anti-virus products registered. Every
// outcome is a line in its panel's details and an analytics event; none stops the checks.
// A start that did not end in time marks the service as not responding for the rest of the
// process: later pre-checks fail that step at once.
//
//   zel::app::precheck_runner& runner = zel::app::process_precheck();
//   runner.run(view);  // on the pre-check's own thread
#pragma once
#include "app/ui/precheck/av_service.h"
#include "app/ui/precheck/precheck_view.h"
#include "app/version_check/latest_version.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zel::app {

// What the checks look at; tests put stand-ins in.
struct precheck_probes {
    std::function<bool()> product_installed;
    // Sends its own analytics event.
    std::function<version_check_outcome()> latest_version;
    std::function<service_status()> query_service;
    std::function<service_start(DWORD timeout_ms)> start_service;
    std::function<bool(std::wstring& names)> other_antivirus;
    DWORD start_wait_ms = 60000;
};

// The system's own checks, for the product's anti-virus service.
precheck_probes system_probes();

using event_sender = std::function<void(const wchar_t* category, const wchar_t* action, const std::wstring& label,
                                        uint32_t value)>;

class precheck_runner {
public:
    precheck_runner(precheck_probes probes, event_sender send);

    // One pre-check from the beginning; view.finished() comes last. A check that throws fails its
    // panel and the panels after it.
    void run(precheck_view& view);

private:
    bool check_product(precheck_view& view);
    bool check_version(precheck_view& view);
    bool check_service(precheck_view& view);
    void check_compatibility(precheck_view& view);
    void event(const wchar_t* action, const std::wstring& label, uint32_t value);

    precheck_probes probes_;
    event_sender send_;
    std::atomic<bool> service_not_responding_{false};
};

// The process's pre-check, with the system's probes and the analytics collector.
precheck_runner& process_precheck();

} // namespace zel::app
