// network_reports.cpp: the network health reports (see network_reports.h).
#include "support/collection/health/network/network_reports.h"

#include "support/collection/health/health_report.h"
#include "support/collection/health/network/nlm_manager.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"

namespace zel::support_fwk::health {

std::vector<ZelWinNLMNetwork> list_networks() {
    std::vector<ZelWinNLMNetwork> networks;
    const HRESULT hr = ZelWinNLMManager().ListNetworks(networks);
    if (FAILED(hr) && networks.empty()) {
        throw exceptions::error(static_cast<int32_t>(hr), "ZelWinNLMManager::ListNetworks");
    }
    return networks;
}

std::ostringstream render_networks(const std::vector<ZelWinNLMNetwork>& networks) {
    return render_lines(networks, [](const ZelWinNLMNetwork& network, std::string& block) {
        std::wstring text;
        network.ToText(text);
        block = utf16_to_utf8(text);
        return true;
    });
}

void nlm_networks_report() { nlm_networks_report(list_networks()); }

void nlm_networks_report(const std::vector<ZelWinNLMNetwork>& networks) {
    if (!networks.empty()) {
        write_report(L"NlmNetworks.txt", render_networks(networks));
    }
}

} // namespace zel::support_fwk::health
