// fake_wbem.h: a WMI namespace in memory for the Security Center walk: the instances of each
// class as property tables. Text properties come back as BSTR, number properties as VT_I4;
// every call the walk does not make answers WBEM_E_NOT_SUPPORTED.
//
//   auto services = fake_wbem::make_services({{L"AntiVirusProduct", {{{L"displayName", L"Other AV"}}}}});
//   zel::support::write_security_product_class(services.Get(), L"AV", L"AntiVirusProduct", counter, path);
#pragma once
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <wbemidl.h>
#include <wrl/client.h>

namespace fake_wbem {

using property = std::variant<std::wstring, long>;
using instance = std::map<std::wstring, property>;
using class_table = std::map<std::wstring, std::vector<instance>>;

// Classes not in the table cannot be enumerated (WBEM_E_INVALID_CLASS).
Microsoft::WRL::ComPtr<IWbemServices> make_services(class_table classes);

} // namespace fake_wbem
