// nlm_network.cpp: the Network List Manager's records (see nlm_network.h).
#include "support/collection/health/network/nlm_network.h"

#include "framework/core/handles/com_handles.h"

#include <array>
#include <cstdio>
#include <string_view>

#include <oaidl.h>
#include <ocidl.h>

namespace zel::support_fwk::health {

namespace {

// Copies the properties of a COM network and its connections into plain records and renders the
// network as indented text. ZelWinNLMNetwork::InitFromInterface resets the record, reads the
// properties one by one, gathers the connections, each filled by ZelWinNLMConnection, and last
// picks an adapter from them. ToText works on the stored fields alone and needs no COM object.
// Read failures go through the check methods, which log them and let the fill go on.
constexpr auto network_tag = log::make_tag("NLMNetwork");
constexpr auto connection_tag = log::make_tag("NLMConnect");

void add_line(std::wstring& text, std::wstring_view label, std::wstring_view value) {
    text.append(L"   ").append(label).append(L": ").append(value).append(L"\n");
}

// The caller supplies the text for values outside 0 to 2, so one table serves two lines: category
// 255 prints as "Undef" under Category and as "Unknown" under CategoryDesc.
const wchar_t* category_name(uint32_t category, const wchar_t* other) {
    switch (category) {
    case 0: return L"Public";
    case 1: return L"Private";
    case 2: return L"Domain";
    default: return other;
    }
}

// Zero and values above 3 give "Undef". A class that could not be read keeps the default 1 and so
// prints as "Identifying".
const wchar_t* class_name(uint32_t network_class) {
    switch (network_class) {
    case 1: return L"Identifying";
    case 2: return L"Identified";
    case 3: return L"Unidentified";
    default: return L"Undef";
    }
}

// Lists the names of the set bits in table order. 0x440 gives the heading and, below it,
// IPv4Internet and IPv6Internet on lines of their own; 0x40 alone puts IPv4Internet on the
// heading's line. Bits outside the table are passed over, so a value made only of such bits leaves
// the heading without names.
void add_connectivity(std::wstring& text, uint32_t connectivity) {
    static constexpr std::array<std::pair<uint32_t, const wchar_t*>, 8> flags{{
        {0x1, L"NoIPv4Traffic"},
        {0x2, L"NoIPv6Traffic"},
        {0x10, L"HasIPv4Subnet"},
        {0x20, L"IPv4LocalNet"},
        {0x40, L"IPv4Internet"},
        {0x100, L"HasIPv6Subnet"},
        {0x200, L"IPv6LocalNet"},
        {0x400, L"IPv6Internet"},
    }};
    std::wstring names;
    size_t count = 0;
    for (const auto& [flag, name] : flags) {
        if ((connectivity & flag) != 0) {
            names.append(L"      ").append(name).append(L"\n");
            ++count;
        }
    }
    // Zero matches no flag, so it gets a name of its own; the count of 1 sends it through the
    // one-line form below.
    if (connectivity == 0) {
        names = L"      None\n";
        count = 1;
    }
    // One name stays on the heading's line (after its own indentation), followed by an empty line.
    if (count == 1) {
        text.append(L"   Connectivity: ").append(names).append(L"\n");
    } else {
        text.append(L"   Connectivity:\n").append(names);
    }
}

// VARIANT_TRUE is -1, and only that exact value counts as true here.
bool is_true(VARIANT_BOOL value) { return value == VARIANT_TRUE; }

} // namespace

std::string hr_hex(HRESULT hr) {
    std::array<char, 16> code{};
    // The cast makes a negative HRESULT print as its 32-bit pattern: E_NOTIMPL becomes "80004001".
    // Eight digits and the terminator fit easily into the 16 characters.
    std::snprintf(code.data(), code.size(), "%lx", static_cast<unsigned long>(hr));
    return code.data();
}

std::string nlm_failure_text(const char* owner, const char* what, HRESULT hr) {
    return std::string(owner) + ".InitFromInterface." + what + ".fail [hr:0x" + hr_hex(hr) + "]";
}

std::wstring guid_text(const GUID& id) {
    // The text takes 38 characters and a terminator, so 40 are enough. StringFromGUID2 returns 0
    // when the buffer is too small, which would give an empty string.
    std::array<wchar_t, 40> text{};
    const int length = StringFromGUID2(id, text.data(), static_cast<int>(text.size()));
    return length > 0 ? std::wstring(text.data()) : std::wstring();
}

ZelWinNLMConnection::ZelWinNLMConnection() : logging_base(connection_tag) {}

bool ZelWinNLMConnection::check(HRESULT hr, const char* what) const {
    if (FAILED(hr)) {
        log(log::level::warning) << nlm_failure_text("ZelWinNLMConnection", what, hr);
        return false;
    }
    return true;
}

// Nothing is reset first, so a record filled twice can keep values of the earlier fill where a
// read fails; read_connections uses a new record for each connection.
HRESULT ZelWinNLMConnection::InitFromInterface(INetworkConnection* pConnection) {
    if (pConnection == nullptr) {
        log(log::level::warning) << "ZelWinNLMConnection.InitFromInterface.Check.fail pConnection is NULL";
        return E_POINTER;
    }
    check(pConnection->GetAdapterId(&adapterId), "GetAdapterId");
    check(pConnection->GetConnectionId(&connectionId), "GetConnectionId");
    // Read into a local, so a failed call leaves the field as it was. The reads below follow the
    // same pattern.
    NLM_CONNECTIVITY flags{};
    if (check(pConnection->GetConnectivity(&flags), "GetConnectivity")) {
        connectivity = static_cast<uint32_t>(flags);
    }
    NLM_DOMAIN_TYPE domain{};
    if (check(pConnection->GetDomainType(&domain), "GetDomainType")) {
        domainType = static_cast<uint32_t>(domain);
    }
    VARIANT_BOOL value = VARIANT_FALSE;
    if (check(pConnection->get_IsConnected(&value), "get_IsConnected")) {
        connected = is_true(value);
    }
    value = VARIANT_FALSE;
    if (check(pConnection->get_IsConnectedToInternet(&value), "get_IsConnectedToInternet")) {
        connectedToInternet = is_true(value);
    }
    INetwork* raw = nullptr;
    if (check(pConnection->GetNetwork(&raw), "GetNetwork")) {
        // Takes over the reference GetNetwork handed out, so it is released at the end of this
        // block whether or not the id can be read.
        const win::com_ptr<INetwork> network(raw);
        if (network && !check(network.get()->GetNetworkId(&networkId), "GetNetworkId")) {
            networkId = GUID{};
        }
    }
    // Reached even when reads failed: S_OK says only that there was an interface to read from.
    return S_OK;
}

ZelWinNLMNetwork::ZelWinNLMNetwork() : logging_base(network_tag) {}

// Lets one record be filled again without traces of the previous network. The values repeat the
// member initialisers in the class, so a new field needs its default in both places.
void ZelWinNLMNetwork::Reset() {
    networkId = GUID{};
    name.clear();
    description.clear();
    domainType = 0;
    networkClass = 1;
    connectivity = 0;
    category = unknown_category;
    timeCreatedLow = timeCreatedHigh = timeConnectedLow = timeConnectedHigh = 0;
    adapterId = GUID{};
    connections.clear();
    connected = false;
    connectedToInternet = false;
}

bool ZelWinNLMNetwork::check(HRESULT hr, const char* what) const {
    if (FAILED(hr)) {
        log(log::level::warning) << nlm_failure_text("ZelWinNLMNetwork", what, hr);
        return false;
    }
    return true;
}

HRESULT ZelWinNLMNetwork::InitFromInterface(INetwork* pNetwork) {
    // Comes before the null check, so a null interface also leaves the defaults rather than the
    // previous network's data.
    Reset();
    if (pNetwork == nullptr) {
        log(log::level::warning) << "ZelWinNLMNetwork.InitFromInterface.Check.fail pNetwork is NULL";
        return E_POINTER;
    }
    INetwork& network = *pNetwork;
    if (!check(network.GetNetworkId(&networkId), "GetNetworkId")) {
        networkId = GUID{};
    }
    BSTR raw = nullptr;
    if (check(network.GetName(&raw), "GetName")) {
        const win::bstr_ptr text(raw);
        // A null BSTR is a valid empty string in COM, and a std::wstring cannot be assigned from a
        // null pointer.
        name = text ? text.get() : L"";
    }
    raw = nullptr;
    if (check(network.GetDescription(&raw), "GetDescription")) {
        const win::bstr_ptr text(raw);
        description = text ? text.get() : L"";
    }
    NLM_DOMAIN_TYPE domain{};
    if (check(network.GetDomainType(&domain), "GetDomainType")) {
        domainType = static_cast<uint32_t>(domain);
    }
    read_class(network);
    NLM_CONNECTIVITY flags{};
    if (check(network.GetConnectivity(&flags), "GetConnectivity")) {
        connectivity = static_cast<uint32_t>(flags);
    }
    NLM_NETWORK_CATEGORY read_category{};
    // Set on both outcomes; 255 lies outside the named categories, so an unreadable category
    // cannot be mistaken for 0, "Public".
    category = check(network.GetCategory(&read_category), "GetCategory") ? static_cast<uint32_t>(read_category)
                                                                          : unknown_category;
    VARIANT_BOOL value = VARIANT_FALSE;
    if (check(network.get_IsConnected(&value), "get_IsConnected")) {
        connected = is_true(value);
    }
    value = VARIANT_FALSE;
    if (check(network.get_IsConnectedToInternet(&value), "get_IsConnectedToInternet")) {
        connectedToInternet = is_true(value);
    }
    read_connections(network);
    // Four locals, copied together only on success, so a failed call cannot leave a mix of read
    // and default halves.
    DWORD created_low = 0, created_high = 0, connected_low = 0, connected_high = 0;
    if (check(network.GetTimeCreatedAndConnected(&created_low, &created_high, &connected_low, &connected_high),
              "GetTimeCreatedAndConnected")) {
        timeCreatedLow = created_low;
        timeCreatedHigh = created_high;
        timeConnectedLow = connected_low;
        timeConnectedHigh = connected_high;
    }
    // Has to come last: it compares the network's connectivity with that of the connections, and
    // both must have been read by then.
    choose_adapter();
    return S_OK;
}

void ZelWinNLMNetwork::read_class(INetwork& network) {
    IPropertyBag* raw = nullptr;
    if (!check(network.QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&raw)),
               "QueryInterface.IID_IPropertyBag")) {
        return;
    }
    const win::com_ptr<IPropertyBag> bag(raw);
    if (!bag) {
        log(log::level::warning) << "ZelWinNLMNetwork.InitFromInterface.Check.fail pBag is NULL";
        return;
    }
    VARIANT value;
    VariantInit(&value);
    // On input the type tells the property bag which form is wanted. It is tested again after the
    // read, because uintVal holds the value only if the type is still VT_UINT.
    value.vt = VT_UINT;
    if (check(bag.get()->Read(L"NA_NetworkClass", &value, nullptr), "Read.NA_NetworkClass") && value.vt == VT_UINT) {
        networkClass = value.uintVal;
    }
    // Runs after a failed read or an unexpected type as well, releasing whatever the variant
    // holds, such as a string.
    VariantClear(&value);
}

void ZelWinNLMNetwork::read_connections(INetwork& network) {
    IEnumNetworkConnections* raw = nullptr;
    const HRESULT hr = network.GetNetworkConnections(&raw);
    const win::com_ptr<IEnumNetworkConnections> enumerator(raw);
    // Stricter than check: a success code other than S_OK also ends the read without connections.
    // As check would let such a code pass in silence, E_POINTER is logged in its place.
    if (hr != S_OK || !enumerator) {
        check(FAILED(hr) ? hr : E_POINTER, "GetNetworkConnections");
        return;
    }
    for (;;) {
        INetworkConnection* next = nullptr;
        ULONG fetched = 0;
        const HRESULT next_result = enumerator.get()->Next(1, &next, &fetched);
        const win::com_ptr<INetworkConnection> connection(next);
        // The usual end is a success code with nothing fetched, which stops the loop without a
        // warning. After a failure the connections gathered so far stay in the record.
        if (!check(next_result, "GetNetworkConnections.Next") || fetched == 0 || !connection) {
            return;
        }
        ZelWinNLMConnection record;
        if (record.InitFromInterface(connection.get()) == S_OK) {
            connections.push_back(record);
        }
    }
}

// Takes the adapter of the first connection whose connectivity equals the network's, or else that
// of the first connection. For a network with 0x40 and connections with 0x10 and 0x40, the second
// one's adapter is chosen; were the network's value 0x440, neither would match and the first one's
// would be. Without connections the id stays zero.
void ZelWinNLMNetwork::choose_adapter() {
    adapterId = GUID{};
    if (connections.empty()) {
        return;
    }
    adapterId = connections.front().adapterId;
    for (const auto& connection : connections) {
        if (connection.connectivity == connectivity) {
            adapterId = connection.adapterId;
            return;
        }
    }
}

void ZelWinNLMNetwork::ToText(std::wstring& text) const {
    text.append(L"Network:\n");
    add_line(text, L"Name", name);
    add_line(text, L"Description", description);
    add_line(text, L"Guid", guid_text(networkId));
    add_line(text, L"Category", category_name(category, L"Undef"));
    add_line(text, L"CategoryDesc", category_name(category, L"Unknown"));
    static constexpr std::array<const wchar_t*, 3> domain_names{L"NoDomain", L"DomainNotAuthenticated",
                                                                L"AuthenticatedDomain"};
    // Keeps the index inside the table; for a value of 3 or more the whole DomainType line is left
    // out.
    if (domainType < domain_names.size()) {
        add_line(text, L"DomainType", domain_names[domainType]);
    }
    add_line(text, L"Class", class_name(networkClass));
    add_connectivity(text, connectivity);
    // A network without connections still gets this line, with a GUID made of zeros.
    add_line(text, L"AdapterGuid", guid_text(adapterId));
}

} // namespace zel::support_fwk::health
