// security_center_walk.h: asking the Windows Security Center's WMI namespaces, within bounds.
//
// WMI can hang: while its repository is rebuilt, a connection or an enumeration may not come
// back for many minutes. A connection therefore asks for WMI's own bound
// (WBEM_FLAG_CONNECT_USE_MAX_WAIT), and an enumeration is semisynchronous: each object is waited
// for at most security_center_next_wait. A provider may still ignore both, so whoever asks runs
// the whole walk on a thread it can leave (tasklib::run_step_within), waiting at most
// security_center_bound; the walk then owns everything it uses and enters COM on that thread.
//
//   const auto services = zel::support::connect_security_center(zel::support::security_center_namespaces[0]);
//   const bool whole = zel::support::for_each_wmi_instance(services.Get(), L"AntiVirusProduct",
//       [&](IWbemClassObject* product) { names.push_back(zel::support::wmi_string_property(product, L"displayName").value_or(L"")); });
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <wbemidl.h>
#include <wrl/client.h>

namespace zel::support {

inline constexpr std::chrono::milliseconds security_center_bound{30000};
inline constexpr std::chrono::milliseconds security_center_next_wait{10000};

// Older systems' namespace first, then newer ones'.
inline constexpr const wchar_t* security_center_namespaces[] = {L"\\\\.\\root\\SecurityCenter",
                                                                L"\\\\.\\root\\SecurityCenter2"};

// A connection to the WMI namespace; null when it cannot be made.
using wmi_connector = std::function<Microsoft::WRL::ComPtr<IWbemServices>(const wchar_t* wmi_namespace)>;

// Through the WMI locator, on a thread that has entered COM.
Microsoft::WRL::ComPtr<IWbemServices> connect_security_center(const wchar_t* wmi_namespace);

// Enters the multithreaded COM apartment and asks each namespace that connects (one that does
// not simply has nothing). False as soon as ask answers false (a fetch ran out of its wait); a
// thread that cannot enter COM asks nothing: true.
bool for_each_security_center(const wmi_connector& connect, const std::function<bool(IWbemServices*)>& ask);

// Visits the class's instances one at a time. False when a fetch ran out of its wait: what was
// visited is then not the whole list. A class that cannot be enumerated, or a fetch that fails,
// simply has nothing (more): true.
bool for_each_wmi_instance(IWbemServices* services, const wchar_t* class_name,
                           const std::function<void(IWbemClassObject*)>& visit,
                           std::chrono::milliseconds next_wait = security_center_next_wait);

// A string property, cut to limit characters; none for any other type or a failed read.
std::optional<std::wstring> wmi_string_property(IWbemClassObject* object, const wchar_t* name,
                                                std::size_t limit = std::wstring::npos);

} // namespace zel::support
