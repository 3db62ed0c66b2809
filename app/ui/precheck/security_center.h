// security_center.h: other anti-virus products registered with the Windows Security Center.
//
// Both of its namespaces are asked ("root\SecurityCenter", then "root\SecurityCenter2") for
// their "AntiVirusProduct" instances. The products of the maker's brands and the system's own
// "Windows Defender" are not foreign; every other name is. (Wine has neither namespace: there
// nothing is found.) The connection asks for WMI's own bound and each product is waited for at
// most a while (support/collection/product/security_center_walk.h): an enumeration that runs out
// of that wait leaves the answer not known. The query enters the multithreaded COM apartment on
// the calling thread, which the pre-check leaves when the whole query outlasts its bound.
//
//   std::wstring names;
//   if (zel::app::query_security_center_products(names) == zel::app::other_antivirus::found) {
//       ... "Name A,Name B," ...
//   }
#pragma once
#include "support/collection/product/security_center_walk.h"

#include <string>

namespace zel::app {

enum class other_antivirus { none, found, not_known };

// Names starting, in any letter case, with "velmora" or "ostrel", and exactly "Windows
// Defender" in any letter case, are not foreign.
bool is_foreign_antivirus(const std::wstring& display_name);

// found when a foreign product was found; each one's name and "," are appended to names (also
// those found before an enumeration ran out of its wait).
other_antivirus query_security_center_products(std::wstring& names);

// The same through the given connections (tests hand in namespaces of their own).
other_antivirus query_security_center_products(std::wstring& names, const support::wmi_connector& connect);

} // namespace zel::app
