// security_center.h: other anti-virus products registered with the Windows Security Center.
//
// Both of its namespaces are asked ("root\SecurityCenter", then "root\SecurityCenter2") for
// their "AntiVirusProduct" instances. The products of the maker's brands and the system's own
// "Windows Defender" are not foreign; every other name is. (Wine has neither namespace: there
// nothing is found.)
//
//   std::wstring names;
//   if (zel::app::query_security_center_products(names)) { ... "Name A,Name B," ... }
#pragma once
#include <string>

namespace zel::app {

// Names starting, in any letter case, with "velmora" or "ostrel", and exactly "Windows
// Defender" in any letter case, are not foreign.
bool is_foreign_antivirus(const std::wstring& display_name);

// True when a foreign product was found; each one's name and "," are appended to names.
bool query_security_center_products(std::wstring& names);

} // namespace zel::app
