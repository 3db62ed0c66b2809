// context_download.h: the download of one context's test configurations from the
// packet-responder service (HTTPS POST "/v1/context" on port 8443 of its host).
//
// Outcomes are results, never exceptions: 0 with the tests, 1168 for a status outside
// 200-299, a framework error's code (transport failures, a test that breaks the format), 13 for
// a JSON type error, 1359 for any other failure; every failure is logged. The cancellation
// object ends a download in progress from another thread (it then fails with the back end's
// cancellation error).
//
//   auto cancellation = std::make_shared<zel::tasklib::cancellation_base>();
//   const auto download = zel::net_diag::download_context(L"127.0.0.1", L"network-diagnostics", cancellation);
//   if (download.result.code == 0) use(download.tests);
#pragma once
#include "framework/net_diag/packet_responder/responder_records.h"

#include <memory>
#include <string>

namespace zel::tasklib {
class cancellation_ifc;
}

namespace zel::net_diag {

struct context_download {
    packet_responder_result result;
    packet_responder_tests tests; // empty unless the result is 0
};

context_download download_context(const std::wstring& host, const std::wstring& context,
                                  const std::shared_ptr<tasklib::cancellation_ifc>& cancellation);

} // namespace zel::net_diag
