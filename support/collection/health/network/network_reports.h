// network_reports.h: the network health reports: "NlmNetworks.txt", the networks Windows knows.
//
//   const auto networks = zel::support_fwk::health::list_networks();
//   if (!networks.empty()) write_report(L"NlmNetworks.txt", render_networks(networks));
#pragma once
#include "support/collection/health/network/nlm_network.h"

#include <sstream>
#include <vector>

namespace zel::support_fwk::health {

// The known networks. A listing that fails before any network was read throws
// zel::exceptions::error (the HRESULT, "ZelWinNLMManager::ListNetworks"); one that fails later
// keeps the networks read before.
std::vector<ZelWinNLMNetwork> list_networks();

// Byte-order mark, then each network's block in UTF-8 (LF inside), CR LF between blocks.
std::ostringstream render_networks(const std::vector<ZelWinNLMNetwork>& networks);

// The "nlmNetworksReport" job: no file when there is no network.
void nlm_networks_report();

} // namespace zel::support_fwk::health
