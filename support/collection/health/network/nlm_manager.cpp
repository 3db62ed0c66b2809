// nlm_manager.cpp: the listing of the known networks (see nlm_manager.h).
#include "support/collection/health/network/nlm_manager.h"

#include "framework/core/handles/com_handles.h"

#include <array>

namespace zel::support_fwk::health {

namespace {

// Walks the networks of a COM network list manager and hands each filled record to a sink. The
// vector overloads wrap their vector in an appending sink; ListNetworks sets up COM and creates
// the manager, then leaves the fetching to ListNetworksOf. Failed steps are logged through check,
// and those outside a single network's record end the listing with their HRESULT.
constexpr auto manager_tag = log::make_tag("NLMManager");

// The sink keeps a reference, so it must not outlive the vector; both callers use it only within
// their own call.
ZelWinNLMManager::network_sink appending_to(std::vector<ZelWinNLMNetwork>& networks) {
    return [&networks](ZelWinNLMNetwork&& network) { networks.push_back(std::move(network)); };
}

} // namespace

ZelWinNLMManager::ZelWinNLMManager() : logging_base(manager_tag) {}

bool ZelWinNLMManager::check(HRESULT hr, const char* what) const {
    // Only negative codes count as failures, so S_FALSE passes without a warning.
    if (FAILED(hr)) {
        log(log::level::warning) << "ZelWinNLMManager.ListNetworks." << what << ".fail [hr:0x" << hr_hex(hr) << "]";
        return false;
    }
    return true;
}

HRESULT ZelWinNLMManager::ListNetworks(std::vector<ZelWinNLMNetwork>& networks) {
    networks.clear();
    return ListNetworks(appending_to(networks));
}

HRESULT ZelWinNLMManager::ListNetworks(const network_sink& found) {
    // Declared before the manager pointer and therefore destroyed after it: the interface is
    // released while COM is still initialised on this thread.
    const win::com_apartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        check(apartment.result(), "OpenNLM");
        return apartment.result();
    }
    INetworkListManager* raw = nullptr;
    const HRESULT created = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                             reinterpret_cast<void**>(&raw));
    const win::com_ptr<INetworkListManager> manager(raw);
    if (!check(created, "OpenNLM")) {
        return created;
    }
    // A success code with a null pointer is reported as E_POINTER, since the reference passed on
    // below needs a real object.
    if (!manager) {
        check(E_POINTER, "OpenNLM");
        return E_POINTER;
    }
    return ListNetworksOf(*manager.get(), found);
}

HRESULT ZelWinNLMManager::ListNetworksOf(INetworkListManager& manager, std::vector<ZelWinNLMNetwork>& networks) {
    // Nothing is cleared here, unlike in ListNetworks with a vector: new networks follow those the
    // caller already had.
    return ListNetworksOf(manager, appending_to(networks));
}

HRESULT ZelWinNLMManager::ListNetworksOf(INetworkListManager& manager, const network_sink& found) {
    IEnumNetworks* raw = nullptr;
    HRESULT hr = manager.GetNetworks(NLM_ENUM_NETWORK_ALL, &raw);
    const win::com_ptr<IEnumNetworks> enumerator(raw);
    if (!check(hr, "GetNetworks")) {
        return hr;
    }
    if (!enumerator) {
        check(E_POINTER, "GetNetworks");
        return E_POINTER;
    }
    for (;;) {
        std::array<INetwork*, batch_size> batch{};
        ULONG fetched = 0;
        hr = enumerator.get()->Next(batch_size, batch.data(), &fetched);
        // Own what came back before looking at the result, so every reference is released.
        std::array<win::com_ptr<INetwork>, batch_size> owned;
        // The second condition keeps the index inside the arrays even if the enumerator reports
        // more than it was asked for.
        for (ULONG index = 0; index < fetched && index < batch_size; ++index) {
            owned[index].reset(batch[index]);
        }
        // A short batch comes with S_FALSE, which passes the check, so its networks are still
        // handled and an empty batch ends the loop. With 23 networks the rounds fetch 10, 10, 3
        // and 0. A failing Next ends the listing without handing on that round's networks.
        if (!check(hr, "Next") || fetched == 0) {
            return hr;
        }
        for (ULONG index = 0; index < fetched && index < batch_size; ++index) {
            ZelWinNLMNetwork network;
            // A null entry in the batch gives E_POINTER here, so it is logged and skipped like
            // another record that cannot be made.
            const HRESULT filled = network.InitFromInterface(owned[index].get());
            if (check(filled, "InitFromInterface")) {
                found(std::move(network));
            }
        }
    }
}

} // namespace zel::support_fwk::health
