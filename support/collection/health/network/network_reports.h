// network_reports.h: the network health reports: "NlmNetworks.txt", the networks Windows knows;
// "Ping.txt", five echo requests to the ping host; "TraceRoute.txt", the route to the trace
// host (IPv6 first, IPv4 when that gives nothing). Each report's tests live only for its job.
//
// The Network List Manager answers from a service of its own, through calls COM gives no
// time-out: the listing runs in its own apartment on a thread of its own
// (tasklib::run_step_within) and is waited for at most system_listing_bound. When the bound
// passes first, the report holds the networks read before, support.log says so, and the
// listing's thread, left behind, ends by itself.
//
//   const auto networks = zel::support_fwk::health::list_networks();
//   if (!networks.empty()) write_report(L"NlmNetworks.txt", render_networks(networks));
#pragma once
#include "support/collection/bounded_listing.h"
#include "support/collection/health/network/network_tests.h"
#include "support/collection/health/network/nlm_manager.h"
#include "support/collection/health/network/nlm_network.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <vector>

namespace zel::support_fwk::health {

// Lists the networks into the sink as ZelWinNLMManager::ListNetworks does (tests hand in their
// own managers). It runs on the listing's own thread and must own what it uses.
using network_lister = std::function<HRESULT(const ZelWinNLMManager::network_sink& found)>;

// The system's Network List Manager.
HRESULT list_system_networks(const ZelWinNLMManager::network_sink& found);

// The known networks, waited for at most bound. A listing that fails before any network was read
// throws zel::exceptions::error (the HRESULT, "ZelWinNLMManager::ListNetworks"); one that fails
// later, or does not end within bound, keeps the networks read before (support.log names a
// listing that ran out).
std::vector<ZelWinNLMNetwork> list_networks(const network_lister& lister = list_system_networks,
                                            std::chrono::milliseconds bound = system_listing_bound);

// Byte-order mark, then each network's block in UTF-8 (LF inside), CR LF between blocks.
std::ostringstream render_networks(const std::vector<ZelWinNLMNetwork>& networks);

// The "nlmNetworksReport" job with the known networks, or with the networks given: no file
// when there is no network.
void nlm_networks_report();
void nlm_networks_report(const std::vector<ZelWinNLMNetwork>& networks);

// Five echo requests with a time-out of 5000 ms each.
net_diag::ping_result ping_host(const std::wstring& host, network_tests& tests);
// The header, one line per reply, the statistics and, when something was received, the round
// trip times (nothing after their last "ms").
std::ostringstream render_ping(const net_diag::ping_result& result, const std::wstring& host);
// The "pingReport" job with the ping host and the system's tests; throws what the tests throw
// (no file then).
void ping_report();
void ping_report(const std::wstring& host, network_tests& tests);

// The IPv6 route, or the IPv4 route when the IPv6 trace fails or gives no hop; throws the IPv4
// trace's error.
std::vector<trace_hop> trace_route_host(const std::wstring& host, network_tests& tests);
std::ostringstream render_trace_route(const std::vector<trace_hop>& hops, const std::wstring& host);
// The "traceRouteReport" job with the trace host and the system's tests; throws the IPv4
// trace's error (no file then).
void trace_route_report();
void trace_route_report(const std::wstring& host, network_tests& tests);

} // namespace zel::support_fwk::health
