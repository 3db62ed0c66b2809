// fake_wbem.h: a WMI namespace in memory for the Security Center walk: the instances of each
// class as property tables. Text properties come back as BSTR, number properties as VT_I4;
// every call the walk does not make answers WBEM_E_NOT_SUPPORTED. A namespace may also hang
// in an enumeration's start or in a fetch (until released), answer every fetch as run out of its
// wait (after that wait, or at once), or be slow: each object, and the end too when asked, comes a while after
// it was first asked for, and a fetch whose wait is shorter runs out of it as WMI's does. It
// records the enumeration's flags, the fetches' waits and their number.
//
//   auto services = fake_wbem::make_services({{L"AntiVirusProduct", {{{L"displayName", L"Other AV"}}}}});
//   zel::support::for_each_wmi_instance(services.Get(), L"AntiVirusProduct", visit);
#pragma once
#include "support/collection/product/security_center_walk.h"

#include "framework/core/tests/test_threads.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <wbemidl.h>
#include <wrl/client.h>

namespace fake_wbem {

using property = std::variant<std::wstring, long>;
using instance = std::map<std::wstring, property>;
using class_table = std::map<std::wstring, std::vector<instance>>;

enum class misbehaviour { none, hang_connection, hang_enumeration, hang_next, next_times_out, next_times_out_at_once };

// Shared by the namespace's objects, which a walk that was left may still hold.
struct behaviour {
    misbehaviour kind = misbehaviour::none;
    zel::test_support::test_event hanging;   // a call is hanging now
    zel::test_support::test_event release;   // lets hanging calls go on (as a late answer)
    zel::test_support::test_event returned;  // a hanging call has returned
    // Every copy of the connection made by connect_to or watched has gone: the walk that was
    // handed it has ended.
    zel::test_support::test_event walk_ended;
    std::atomic<long> enumeration_flags{-1};
    std::atomic<long> next_wait{-1};
    std::atomic<int> fetches{0};
    // Set before the namespace is used: how long each object takes to come; the end of the
    // enumeration as long when end_is_slow.
    std::chrono::milliseconds object_delay{0};
    bool end_is_slow = false;
};

// Classes not in the table cannot be enumerated (WBEM_E_INVALID_CLASS).
Microsoft::WRL::ComPtr<IWbemServices> make_services(class_table classes,
                                                    std::shared_ptr<behaviour> how = std::make_shared<behaviour>());

// Connections to namespaces that each hold the classes (watched).
zel::support::wmi_connector connect_to(class_table classes,
                                       std::shared_ptr<behaviour> how = std::make_shared<behaviour>());

// The connection, with how->walk_ended set once every copy of it has gone.
zel::support::wmi_connector watched(zel::support::wmi_connector connect, std::shared_ptr<behaviour> how);

// Whether a walk that was left at its bound reaches its hang (which may be long after the bound on
// a loaded machine), or ends first: a walk whose time ran out before the hang asks nothing more.
bool reaches_hang(const behaviour& how);

} // namespace fake_wbem
