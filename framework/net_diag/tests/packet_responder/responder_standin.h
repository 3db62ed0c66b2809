// responder_standin.h: what the packet-responder tests know of the stand-in service
// (tools/packet_responder/packet_responder.py, which runs the test executable with its control
// port in CASELOOM_PACKET_RESPONDER_STANDIN), and its control requests.
#pragma once
#include <json/value.h>

#include <string>

namespace zel::net_diag::test_support {

// The stand-in's service host, which answers by context, and the one that holds every download.
inline constexpr const wchar_t* responder_host = L"127.0.0.1";
inline constexpr const wchar_t* holding_host = L"127.0.0.2";

// False when the executable runs without the stand-in.
bool responder_standin_running();

// How often the stand-in saw an event: "held" (a download is being held), "hold-ended",
// "silent" (its silent TCP server got a request).
int event_count(const std::string& event);
// Blocks until the event happened count times in all; false after the hang bound of 20 s without.
bool await_event(const std::string& event, int count);

// The last download the stand-in saw on a host ("127.0.0.1"): host, context, headers_ok,
// exact_body, outcome; null when none.
Json::Value last_download(const std::string& host);

} // namespace zel::net_diag::test_support
