// precheck_runner.h: the checks of the first page, one after the other.
//
// The status panel: is the product installed (else the other two are skipped), is it the
// latest version, does its anti-virus service run (else it is started, waited for at most the
// start wait). The compatibility panel: are other anti-virus products registered. Every
// outcome is a line in its panel's details and an analytics event; none stops the checks.
// A start that did not end in time marks the service as not responding for the rest of the
// process: later pre-checks fail that step at once.
//
// Every check is bounded in time, and so is the page: a system service may hang (WMI while its
// repository is rebuilt, the service manager while a hung installer holds its lock, a setup.ini
// on a network path). Each probe runs on a thread of its own that the checks leave when its
// bound passes (framework/tasks/threads/abandonable_step.h); such a check is "not known": a
// failure line saying so, a support.log line and its analytics event, and the checks go on.
// Its late answer is dropped. The page's bound caps every check and event: what is left of it
// is each one's wait, and a check with nothing left is not known at once.
//
//   zel::app::precheck_runner& runner = zel::app::process_precheck();
//   runner.run(view);  // on the pre-check's own thread
#pragma once
#include "app/ui/precheck/av_service.h"
#include "app/ui/precheck/precheck_view.h"
#include "app/version_check/latest_version.h"

#include "app/ui/precheck/security_center.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zel::app {

// How long the checks wait (docs/package.md, "The checks of the first page").
struct precheck_bounds {
    std::chrono::milliseconds product{15000};
    // The version list's request (60 s) and the product's state it reads.
    std::chrono::milliseconds version{70000};
    std::chrono::milliseconds service_query{15000};
    std::chrono::milliseconds service_start{60000};
    std::chrono::milliseconds other_antivirus{support::security_center_bound};
    // One analytics event: its request (10 s) and the client id it reads.
    std::chrono::milliseconds event{15000};
    std::chrono::milliseconds page{180000};
};

// What the checks look at; tests put stand-ins in. Each may hang: the checks leave it.
struct precheck_probes {
    std::function<bool()> product_installed;
    std::function<version_check_outcome()> latest_version;
    std::function<service_status()> query_service;
    // Waits for the start itself, at most timeout_ms.
    std::function<service_start(DWORD timeout_ms)> start_service;
    // Waits for the Security Center itself, at most bound.
    std::function<other_antivirus(std::wstring& names, std::chrono::milliseconds bound)> other_antivirus;
    precheck_bounds bounds;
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
    class page_clock;

    bool check_product(precheck_view& view, const page_clock& page);
    bool check_version(precheck_view& view, const page_clock& page);
    bool check_service(precheck_view& view, const page_clock& page);
    bool start_service(precheck_view& view, const page_clock& page);
    void check_compatibility(precheck_view& view, const page_clock& page);
    // The check's answer ran out: its line, its event and a support.log line.
    void not_known(precheck_view& view, check_panel panel, const wchar_t* action, const char* check,
                   std::chrono::milliseconds waited, const page_clock& page);
    void event(const wchar_t* action, const std::wstring& label, uint32_t value, const page_clock& page);

    precheck_probes probes_;
    event_sender send_;
    std::atomic<bool> service_not_responding_{false};
};

// The process's pre-check, with the system's probes and the analytics collector.
precheck_runner& process_precheck();

} // namespace zel::app
