// security_center.h: the other security products that Windows Security Center knows, for
// "EmUpdateStats.txt".
//
// Both Security Center namespaces are asked ("root\SecurityCenter2" of newer systems first,
// then "root\SecurityCenter" of older ones); one that cannot be reached is passed over. Each
// anti-virus, anti-spyware and firewall product found gets a section "AV-<n>", "AS-<n>" or
// "FW-<n>" with "Product", "Version" and "Company", numbered in one sequence per kind across
// both namespaces; the product itself ("Velmora...") and Windows Defender are not counted.
// "Main" then receives the counts "AV", "AS" and "FW" (also 0).
//
// The walk is bounded (security_center_walk.h): when the first namespace that connects is not
// walked whole within the bound, the products are not known. Then "Errors" receives
// "SecurityCenter" with 1460 (ERROR_TIMEOUT), support.log says so, and neither sections nor
// counts are written: a count of 0 would claim that there is no other product. A later
// namespace that is not walked whole in time is left out, and support.log says so. The walk's
// thread, left behind, writes nothing.
//
//   zel::support::write_security_products(report);
#pragma once
#include "support/collection/product/security_center_walk.h"
#include "support/collection/product/stats_file.h"

#include <chrono>

namespace zel::support {

// Connects through the WMI locator, waiting at most security_center_bound.
void write_security_products(const stats_report& report);

// The walk over both namespaces and the counts, with the given connections, waiting at most
// bound. The walk enters the multithreaded COM apartment on its own thread.
void write_security_center(const stats_report& report, const wmi_connector& connect,
                           std::chrono::milliseconds bound = security_center_bound);

} // namespace zel::support
