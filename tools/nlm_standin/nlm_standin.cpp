// nlm_standin.cpp: a Network List Manager whose listing hangs for real, as on a Windows whose
// Network List Service does not answer.
//
// CASELOOM_NLM_STANDIN chooses what every manager does:
//   hang-networks       GetNetworks never returns;
//   anything else       lists the network "Standin LAN" and ends.
// CASELOOM_NLM_STANDIN_LOG names a file to which each manager made appends "NetworkListManager".
#include "support/collection/tests/com_fake.h"
#include "support/collection/tests/health/network/fake_nlm.h"

#include <cstdio>
#include <string>

#include <objbase.h>

namespace {

namespace nlm = zel::support_fwk::health::testing;

std::wstring variable(const wchar_t* name) {
    wchar_t value[512] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 512);
    return length > 0 && length < 512 ? std::wstring(value, length) : std::wstring();
}

void log_manager_made() {
    const std::wstring path = variable(L"CASELOOM_NLM_STANDIN_LOG");
    if (path.empty()) {
        return;
    }
    if (FILE* file = _wfopen(path.c_str(), L"a")) {
        std::fputs("NetworkListManager\n", file);
        std::fclose(file);
    }
}

nlm::nlm_hold hold_of_mode() {
    if (variable(L"CASELOOM_NLM_STANDIN") == L"hang-networks") {
        return {nlm::nlm_hang::in_get_networks, nullptr};
    }
    return {};
}

INetworkListManager* make_manager() {
    log_manager_made();
    nlm::network_answers answers;
    answers.name = L"Standin LAN";
    answers.connectivity = NLM_CONNECTIVITY_IPV4_INTERNET;
    return nlm::make_fake_manager({nlm::make_fake_network(answers)}, S_OK, hold_of_mode());
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    *object = nullptr;
    if (clsid != CLSID_NetworkListManager) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return zel::test_support::hand_out_factory<INetworkListManager>(make_manager, iid, object);
}

// A call may hang in the DLL for good: it stays loaded.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}
