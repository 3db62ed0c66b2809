// nlm_manager.h: ZelWinNLMManager, the networks Windows knows, read from the Network List
// Manager in a multithreaded apartment.
//
// Each listing initialises COM on the calling thread (or goes on in the apartment the thread is
// already in), creates the manager, reads the networks ten at a time and releases everything
// before it returns; nothing is kept between calls. A network whose record cannot be made is
// skipped and the listing goes on. Each network is handed over as soon as it is read, so whoever
// stops waiting for a listing that hangs (network_reports.h) keeps the networks read before.
//
//   std::vector<ZelWinNLMNetwork> networks;
//   const HRESULT hr = ZelWinNLMManager().ListNetworks(networks);   // networks read before a failure stay
#pragma once
#include "support/collection/health/network/nlm_network.h"

#include <functional>
#include <vector>

namespace zel::support_fwk::health {

class ZelWinNLMManager : private log::logging_base {
public:
    static constexpr ULONG batch_size = 10;

    // Takes each network as it is read.
    using network_sink = std::function<void(ZelWinNLMNetwork&& network)>;

    ZelWinNLMManager();

    // The last HRESULT seen: the not-negative result of the last batch, or the failure that
    // ended the listing (the networks gathered before it stay in the vector).
    HRESULT ListNetworks(std::vector<ZelWinNLMNetwork>& networks);
    HRESULT ListNetworks(const network_sink& found);
    // The same with a manager the caller made (tests hand in their own objects).
    HRESULT ListNetworksOf(INetworkListManager& manager, std::vector<ZelWinNLMNetwork>& networks);
    HRESULT ListNetworksOf(INetworkListManager& manager, const network_sink& found);

private:
    bool check(HRESULT hr, const char* what) const;
};

} // namespace zel::support_fwk::health
