// security_center.h: the other security products that Windows Security Center knows, for
// "EmUpdateStats.txt".
//
// Both Security Center namespaces are asked ("root\SecurityCenter" of older systems,
// "root\SecurityCenter2" of newer ones); one that cannot be reached is passed over. Each
// anti-virus, anti-spyware and firewall product found gets a section "AV-<n>", "AS-<n>" or
// "FW-<n>" with "Product", "Version" and "Company", numbered in one sequence per kind across
// both namespaces; the product itself ("Velmora...") and Windows Defender are not counted.
// "Main" then receives the counts "AV", "AS" and "FW" (also 0).
//
//   zel::support::write_security_products(report);
#pragma once
#include "support/collection/product/stats_file.h"

#include <cstdint>
#include <functional>

#include <wbemidl.h>
#include <wrl/client.h>

namespace zel::support {

// A connection to the WMI namespace; null when it cannot be made.
using wmi_connector = std::function<Microsoft::WRL::ComPtr<IWbemServices>(const wchar_t* wmi_namespace)>;

// Enters the multithreaded COM apartment for the walk and connects through the WMI locator.
void write_security_products(const stats_report& report);

// The walk over both namespaces and the counts, with the given connections.
void write_security_center(const stats_report& report, const wmi_connector& connect);

// One section per product of the class; counter is the kind's number so far, advanced per
// section.
void write_security_product_class(IWbemServices* services, const wchar_t* prefix, const wchar_t* class_name,
                                  uint32_t& counter, const stats_report& report);

} // namespace zel::support
