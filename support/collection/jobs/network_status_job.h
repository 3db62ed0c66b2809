// network_status_job.h: the custom job "networkStatus", the computer's external address.
//
// Adds the folder "external IP" with the leaf "external IP" holding the address text. A failed
// query leaves the leaf without value and puts the error's code into the STATUS of both.
//
//   zel::support_fwk::networkStatus(item_folder, L"127.0.0.1:8080");
#pragma once
#include "support/collection/report/report_node.h"

#include <string>

namespace zel::support_fwk {

// 1, or 0 when the folder cannot be allocated; host is the external-address service's.
int networkStatus(cNode* parent, const std::wstring& host);

} // namespace zel::support_fwk
