// security_center.h: other anti-virus products registered with the Windows Security Center.
//
// Both of its namespaces are asked ("root\SecurityCenter2", then "root\SecurityCenter") for
// their "AntiVirusProduct" instances. The products of the maker's brands and the system's own
// "Windows Defender" are not foreign; every other name is. (Wine has neither namespace: there
// nothing is found.) The walk is bounded (support/collection/product/security_center_walk.h):
// when the first namespace that connects is not walked whole within the bound, the answer is not
// known; a later one that is not is left out. The walk runs on a thread of its own in the
// multithreaded COM apartment.
//
//   std::wstring names;
//   if (zel::app::query_security_center_products(names, std::chrono::seconds(30)) ==
//       zel::app::other_antivirus::found) {
//       ... "Name A,Name B," ...
//   }
#pragma once
#include "support/collection/product/security_center_walk.h"

#include <chrono>
#include <string>

namespace zel::app {

enum class other_antivirus { none, found, not_known };

// Names starting, in any letter case, with "velmora" or "ostrel", and exactly "Windows
// Defender" in any letter case, are not foreign.
bool is_foreign_antivirus(const std::wstring& display_name);

// found when a foreign product was found; each one's name and "," are appended to names. Waits
// at most bound.
other_antivirus query_security_center_products(std::wstring& names, std::chrono::milliseconds bound);

// The same through the given connections (tests hand in namespaces of their own).
other_antivirus query_security_center_products(std::wstring& names, std::chrono::milliseconds bound,
                                               const support::wmi_connector& connect);

} // namespace zel::app
