// test_config_parser.h: a packet-responder test from its JSON form, and the tests of a
// downloaded context from the service's response.
//
// The JSON of a test: {"endpoints": [{"protocol": "tcp"|"udp", "port": N, "timeout": ms,
// "exchange": [{"request": [base64...], "response": [base64...]}]}]}. A base64 text loses every
// line feed before it is decoded (a carriage return stays); only an empty text is an empty
// chunk, any other text that is not base64 is refused. A test that breaks these rules
// throws zel::exceptions::error 13; a member of the wrong JSON type throws Json::LogicError.
//
//   const zel::net_diag::packet_responder_tests tests = zel::net_diag::parse_context_response(body);
#pragma once
#include "framework/net_diag/packet_responder/responder_records.h"

#include <json/value.h>

#include <string>

namespace zel::net_diag {

packet_responder_test parse_packet_responder_test(const Json::Value& test);

// Every configuration of a DownloadContextResponse: the content is JSON whose member named by
// the configuration id holds the test; the first configuration of an id wins. A body that does
// not parse as that message throws zel::exceptions::error 13.
packet_responder_tests parse_context_response(const std::string& body);

} // namespace zel::net_diag
