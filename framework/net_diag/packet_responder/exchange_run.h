// exchange_run.h: one packet-responder test run against the service's address: for every
// endpoint a socket, the request chunks sent and the expected chunks awaited byte for byte.
//
// A stop of the stopper is noticed before every send and after every wait; a wait ends early
// on a stop because the stop sends "cancel" on a loopback socket connected to itself, which
// every wait watches too (without that socket a stop waits for the endpoint's time-out). An
// expected chunk that is empty counts as received at once. Outcomes are results: 0, 1223
// stopped, 1460 silent, 1236 closed, 13 unexpected bytes, or the failing socket call's code.
//
//   sockaddr_in target{};   // AF_INET and the service's address; the port comes from the test
//   const auto result = zel::net_diag::run_exchanges(test, target, stopper);
#pragma once
#include <winsock2.h>

#include "framework/net_diag/packet_responder/responder_records.h"
#include "framework/net_diag/stopper/test_stopper.h"

namespace zel::net_diag {

packet_responder_result run_exchanges(const packet_responder_test& test, const sockaddr_in& target,
                                      test_stopper& stopper);

} // namespace zel::net_diag
