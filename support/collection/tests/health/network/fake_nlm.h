// fake_nlm.h: Network List Manager objects played by the tests: networks, connections, their
// enumerators and a manager, each answering from plain fields (a failing HRESULT in place of a
// field makes that read fail). Reference-counted like COM objects; the tests own them through
// zel::win::com_ptr.
#pragma once
#include "framework/core/handles/com_handles.h"
#include "support/collection/tests/com_fake.h"

#include <optional>
#include <vector>

#include <windows.h>
#include <netlistmgr.h>
#include <ocidl.h>

namespace zel::support_fwk::health::testing {

// IUnknown over one interface (and IDispatch's four methods, which no test reaches).
template <class Interface>
class fake_object : public zel::test_support::com_fake<Interface> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
        return E_NOTIMPL;
    }
};

// The answers of one connection; a failing result replaces a field's read.
struct connection_answers {
    GUID adapter{};
    GUID id{};
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    GUID network{};
};

// The answers of one network.
struct network_answers {
    GUID id{};
    HRESULT id_result = S_OK;
    const wchar_t* name = L"";
    HRESULT name_result = S_OK;
    const wchar_t* description = L"";
    HRESULT description_result = S_OK;
    NLM_DOMAIN_TYPE domain = NLM_DOMAIN_TYPE_NON_DOMAIN_NETWORK;
    std::optional<UINT> network_class; // no property bag without it
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    NLM_NETWORK_CATEGORY category = NLM_NETWORK_CATEGORY_PUBLIC;
    HRESULT category_result = S_OK;
    HRESULT times_result = S_OK;
    std::vector<connection_answers> connections;
};

// Where a manager's listing stops, as the Network List Service can on a sick machine: until the
// gate (a manual-reset event) is set, or for good without one.
enum class nlm_hang { none, in_get_networks, after_first_batch };
struct nlm_hold {
    nlm_hang where = nlm_hang::none;
    HANDLE gate = nullptr;
};

// A new network object (one reference, the caller's).
INetwork* make_fake_network(const network_answers& answers);
// A manager whose enumerator hands out the networks (null entries stay null) and then, when
// given, fails its next batch with next_failure; it stops where the hold says.
INetworkListManager* make_fake_manager(std::vector<INetwork*> networks, HRESULT next_failure = S_OK,
                                       nlm_hold hold = {});
// How many networks each Next call of the last enumerator was asked for and handed out.
std::vector<std::pair<ULONG, ULONG>> fake_batches();

} // namespace zel::support_fwk::health::testing
