// report_hosts.h: the hosts the network reports talk to: the ping target, the trace-route target
// and the external-address service. The program hands its defaults or run-time choices down at
// start-up; until then every host is empty and its report fails.
//
//   zel::support_fwk::health::set_report_hosts({L"127.0.0.1", L"127.0.0.1", L"127.0.0.1:8080"});
//   const std::wstring target = zel::support_fwk::health::get_report_hosts().ping;
#pragma once
#include <string>

namespace zel::support_fwk::health {

struct report_hosts {
    std::wstring ping;         // a name or an address literal
    std::wstring trace_route;  // a name or an address literal
    std::wstring external_ip;  // answers "/raw" with the caller's address; may carry ":PORT"
};

void set_report_hosts(report_hosts hosts);
report_hosts get_report_hosts();

} // namespace zel::support_fwk::health
