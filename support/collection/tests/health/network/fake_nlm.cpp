// fake_nlm.cpp: the played Network List Manager objects (see fake_nlm.h).
#include "support/collection/tests/health/network/fake_nlm.h"

#include <mutex>

namespace zel::support_fwk::health::testing {

namespace {

// Guards the record below, since the enumeration may run on another thread than the test that
// reads it.
std::mutex batches_lock;
// One pair for each recorded Next call on the networks: how many were asked for and how many were
// given.
std::vector<std::pair<ULONG, ULONG>> batches;

// Hands out one reference to each item in turn, count at a time.
template <class Item>
HRESULT hand_out(std::vector<Item*>& items, size_t& next, ULONG count, Item** out, ULONG* fetched) {
    // With three items and a count of 2, the first call gives two and S_OK, the second gives one
    // and S_FALSE, and a third gives none and S_FALSE. A null item is handed out as null and
    // counts as given.
    ULONG given = 0;
    while (given < count && next < items.size()) {
        out[given] = items[next++];
        if (out[given] != nullptr) {
            // The caller gets a reference of its own; the list keeps its own until release_all.
            out[given]->AddRef();
        }
        ++given;
    }
    if (fetched != nullptr) {
        *fetched = given;
    }
    return given == count ? S_OK : S_FALSE;
}

void wait_at(const nlm_hold& hold, nlm_hang where) {
    // Each place that can hang calls this with its own name, and only the one chosen in the hold
    // blocks.
    if (hold.where != where) {
        return;
    }
    // Without a gate the calling thread never comes back; with one it goes on once the test
    // signals the gate.
    if (hold.gate == nullptr) {
        Sleep(INFINITE);
    }
    WaitForSingleObject(hold.gate, INFINITE);
}

template <class Item>
void release_all(std::vector<Item*>& items) {
    // Gives back the one reference the list owns for each item. Null entries are allowed, as in
    // hand_out.
    for (Item* item : items) {
        if (item != nullptr) {
            item->Release();
        }
    }
}

class fake_bag final : public fake_object<IPropertyBag> {
public:
    explicit fake_bag(UINT network_class) : network_class_(network_class) {}
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        // The type is read from the caller's VARIANT, so vt has to be set to VT_UINT before the
        // call; any other name or type is refused.
        if (std::wstring_view(name) != L"NA_NetworkClass" || value->vt != VT_UINT) {
            return E_INVALIDARG;
        }
        value->uintVal = network_class_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    UINT network_class_;
};

// A network or connection whose connection state follows its played connectivity alone.
template <class Interface>
class fake_connectivity : public fake_object<Interface> {
public:
    explicit fake_connectivity(NLM_CONNECTIVITY connectivity) : connectivity_(connectivity) {}
    HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* value) override {
        // Internet over either IP version is enough.
        return answer((connectivity_ & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* value) override {
        // Anything but the disconnected value counts, so a network with local traffic only is
        // connected but not connected to the internet.
        return answer(connectivity_ != NLM_CONNECTIVITY_DISCONNECTED, value);
    }
    HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* value) override {
        *value = connectivity_;
        return S_OK;
    }

private:
    static HRESULT answer(bool flag, VARIANT_BOOL* value) {
        *value = flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    NLM_CONNECTIVITY connectivity_;
};

class fake_connection final : public fake_connectivity<INetworkConnection> {
public:
    fake_connection(const connection_answers& answers, INetwork* network)
        : fake_connectivity(answers.connectivity), answers_(answers), network_(network) {
        // The connection keeps its network alive until it goes itself. The network stores no
        // connections, so the two do not hold each other for ever.
        network_->AddRef();
    }
    ~fake_connection() override { network_->Release(); }
    HRESULT STDMETHODCALLTYPE GetNetwork(INetwork** network) override {
        // The reference passed out belongs to the caller, apart from the one this object holds.
        network_->AddRef();
        *network = network_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionId(GUID* id) override {
        *id = answers_.id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterId(GUID* id) override {
        *id = answers_.adapter;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDomainType(NLM_DOMAIN_TYPE* value) override {
        *value = NLM_DOMAIN_TYPE_NON_DOMAIN_NETWORK;
        return S_OK;
    }

private:
    connection_answers answers_;
    INetwork* network_;
};

class fake_connections final : public fake_object<IEnumNetworkConnections> {
public:
    // Takes over one reference to each item and adds none; the destructor releases them.
    explicit fake_connections(std::vector<INetworkConnection*> items) : items_(std::move(items)) {}
    ~fake_connections() override { release_all(items_); }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IEnumVARIANT**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, INetworkConnection** out, ULONG* fetched) override {
        return hand_out(items_, next_, count, out, fetched);
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumNetworkConnections**) override { return E_NOTIMPL; }

private:
    std::vector<INetworkConnection*> items_;
    size_t next_ = 0;
};

class fake_network final : public fake_connectivity<INetwork> {
public:
    explicit fake_network(const network_answers& answers)
        : fake_connectivity(answers.connectivity), answers_(answers) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // The property bag is a separate object, made anew for each query, whose first reference
        // goes to the caller. A network played without a class has no bag and answers
        // E_NOINTERFACE.
        if (iid == IID_IPropertyBag) {
            *object = answers_.network_class ? static_cast<IPropertyBag*>(new fake_bag(*answers_.network_class))
                                             : nullptr;
            return answers_.network_class ? S_OK : E_NOINTERFACE;
        }
        return fake_connectivity::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override { return text(answers_.name, answers_.name_result, name); }
    HRESULT STDMETHODCALLTYPE SetName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
        return text(answers_.description, answers_.description_result, description);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkId(GUID* id) override {
        *id = answers_.id;
        // The id is filled in even when the played result is a failure, so a caller has to go by
        // the result.
        return answers_.id_result;
    }
    HRESULT STDMETHODCALLTYPE GetDomainType(NLM_DOMAIN_TYPE* value) override {
        *value = answers_.domain;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections** out) override {
        // Each call builds new connections, whose first references pass to the enumerator.
        std::vector<INetworkConnection*> items;
        for (const auto& answers : answers_.connections) {
            items.push_back(new fake_connection(answers, this));
        }
        *out = new fake_connections(std::move(items));
        return S_OK;
    }
    // The four parts differ, so swapped ones show up. Joined as high and low halves, creation is 2
    // * 2^32 + 1 = 8589934593 and connection 4 * 2^32 + 3 = 17179869187.
    HRESULT STDMETHODCALLTYPE GetTimeCreatedAndConnected(DWORD* created_low, DWORD* created_high,
                                                         DWORD* connected_low, DWORD* connected_high) override {
        *created_low = 1;
        *created_high = 2;
        *connected_low = 3;
        *connected_high = 4;
        return answers_.times_result;
    }
    HRESULT STDMETHODCALLTYPE GetCategory(NLM_NETWORK_CATEGORY* value) override {
        *value = answers_.category;
        return answers_.category_result;
    }
    HRESULT STDMETHODCALLTYPE SetCategory(NLM_NETWORK_CATEGORY) override { return E_NOTIMPL; }

private:
    static HRESULT text(const wchar_t* value, HRESULT result, BSTR* out) {
        *out = SUCCEEDED(result) ? SysAllocString(value) : nullptr;
        return result;
    }
    network_answers answers_;
};

class fake_networks final : public fake_object<IEnumNetworks> {
public:
    fake_networks(std::vector<INetwork*> items, HRESULT next_failure, nlm_hold hold)
        : items_(std::move(items)), next_failure_(next_failure), hold_(hold) {}
    ~fake_networks() override { release_all(items_); }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IEnumVARIANT**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, INetwork** out, ULONG* fetched) override {
        // The first call never waits here, since nothing has been handed out yet; the hang comes
        // on a later call, when the caller already holds some networks.
        if (next_ > 0) {
            wait_at(hold_, nlm_hang::after_first_batch);
        }
        // The played failure comes only after all items are handed out. With three networks and a
        // count of 2, the calls give two, then one, then the failure. A success code here means a
        // normal end with S_FALSE.
        if (next_ >= items_.size() && FAILED(next_failure_)) {
            *fetched = 0;
            return next_failure_;
        }
        const HRESULT result = hand_out(items_, next_, count, out, fetched);
        const std::lock_guard lock(batches_lock);
        // Reads the count back through fetched, so this Next needs a pointer there, unlike
        // hand_out. A call that ends in the played failure returns earlier and is not recorded.
        batches.emplace_back(count, *fetched);
        return result;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumNetworks**) override { return E_NOTIMPL; }

private:
    std::vector<INetwork*> items_;
    size_t next_ = 0;
    HRESULT next_failure_;
    nlm_hold hold_;
};

class fake_manager final : public fake_object<INetworkListManager> {
public:
    // The manager takes over the caller's reference to each network and holds it until it is
    // destroyed.
    fake_manager(std::vector<INetwork*> networks, HRESULT next_failure, nlm_hold hold)
        : networks_(std::move(networks)), next_failure_(next_failure), hold_(hold) {}
    ~fake_manager() override { release_all(networks_); }
    HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK flags, IEnumNetworks** out) override {
        // Waits before anything else, so a held call has neither checked the flags nor cleared the
        // record.
        wait_at(hold_, nlm_hang::in_get_networks);
        if (flags != NLM_ENUM_NETWORK_ALL) {
            return E_INVALIDARG;
        }
        // The enumerator gets a copy of the list and releases each entry when it goes, so every
        // network needs one more reference for it. Without this the manager's own references would
        // be used up by the first enumeration.
        for (INetwork* network : networks_) {
            if (network != nullptr) {
                network->AddRef();
            }
        }
        {
            const std::lock_guard lock(batches_lock);
            // Each enumeration starts a new record, so fake_batches shows the latest one only.
            batches.clear();
        }
        *out = new fake_networks(networks_, next_failure_, hold_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNetwork(GUID, INetwork**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID, INetworkConnection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnectedToInternet(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnected(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY*) override { return E_NOTIMPL; }

private:
    std::vector<INetwork*> networks_;
    HRESULT next_failure_;
    nlm_hold hold_;
};

} // namespace

INetwork* make_fake_network(const network_answers& answers) { return new fake_network(answers); }

// The networks must not be released by the caller afterwards, as their references now belong to
// the manager; a caller that still needs one adds its own first.
INetworkListManager* make_fake_manager(std::vector<INetwork*> networks, HRESULT next_failure, nlm_hold hold) {
    return new fake_manager(std::move(networks), next_failure, hold);
}

std::vector<std::pair<ULONG, ULONG>> fake_batches() {
    const std::lock_guard lock(batches_lock);
    // The copy is made while the lock is held, so the result stays unchanged when later calls add
    // to the record.
    return batches;
}

} // namespace zel::support_fwk::health::testing
