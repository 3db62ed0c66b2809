// nlm_network.h: plain records of what the Network List Manager tells about one network and
// its connections, and the network's text block for "NlmNetworks.txt".
//
// A fill reads every field on its own: a field the system cannot give (Wine answers E_NOTIMPL
// for the name, description and times, and has no property bag) is logged as a warning and
// keeps its default, so one unreadable field never costs the rest of the network.
//
//   ZelWinNLMNetwork network;
//   if (network.InitFromInterface(pNetwork) == S_OK) {
//       std::wstring text;
//       network.ToText(text);   // "Network:\n   Name: ...\n"
//   }
#pragma once
#include "framework/core/log/logging_base.h"

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>
#include <netlistmgr.h>

namespace zel::support_fwk::health {

class ZelWinNLMConnection : private log::logging_base {
public:
    ZelWinNLMConnection();

    // S_OK, or E_POINTER for a null interface; unreadable fields keep their defaults.
    HRESULT InitFromInterface(INetworkConnection* pConnection);

    GUID adapterId{};
    GUID connectionId{};
    uint32_t connectivity = 0;
    uint32_t domainType = 0;
    GUID networkId{}; // zero when the connection's network could not be read
    bool connected = false;
    bool connectedToInternet = false;

private:
    bool check(HRESULT hr, const char* what) const;
};

class ZelWinNLMNetwork : private log::logging_base {
public:
    static constexpr uint32_t unknown_category = 255;

    ZelWinNLMNetwork();

    void Reset();
    // Starts from the defaults. S_OK, or E_POINTER for a null interface; unreadable fields keep
    // their defaults.
    HRESULT InitFromInterface(INetwork* pNetwork);
    // Appends the network's block, LF line ends, fields indented by three blanks.
    void ToText(std::wstring& text) const;

    GUID networkId{};
    std::wstring name;
    std::wstring description;
    uint32_t domainType = 0;     // 0 none, 1 not authenticated, 2 authenticated
    uint32_t networkClass = 1;   // "NA_NetworkClass": 1 identifying, 2 identified, 3 unidentified
    uint32_t connectivity = 0;   // NLM_CONNECTIVITY flags
    uint32_t category = unknown_category; // 0 public, 1 private, 2 domain
    uint32_t timeCreatedLow = 0;
    uint32_t timeCreatedHigh = 0;
    uint32_t timeConnectedLow = 0;
    uint32_t timeConnectedHigh = 0;
    GUID adapterId{};
    std::vector<ZelWinNLMConnection> connections;
    bool connected = false;
    bool connectedToInternet = false;

private:
    void read_class(INetwork& network);
    void read_connections(INetwork& network);
    void choose_adapter();
    // Logs a failed read; true when the read succeeded.
    bool check(HRESULT hr, const char* what) const;
};

// The HRESULT in lower-case hexadecimal without leading zeros, as the warnings print it.
std::string hr_hex(HRESULT hr);
// "<class>.InitFromInterface.<what>.fail [hr:0x<hr_hex>]", the warning of a failed read.
std::string nlm_failure_text(const char* owner, const char* what, HRESULT hr);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::wstring guid_text(const GUID& id);

} // namespace zel::support_fwk::health
