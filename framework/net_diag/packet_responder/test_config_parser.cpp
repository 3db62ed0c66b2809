// test_config_parser.cpp: see test_config_parser.h.
#include "framework/net_diag/packet_responder/test_config_parser.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"
#include "framework/gpb/packet_responder/PacketResponder.pb.h"
#include "framework/net/model/base64_decode.h"

#include <json/reader.h>

#include <algorithm>

namespace zel::net_diag {

namespace {

constexpr int32_t invalid_data = 13; // ERROR_INVALID_DATA

// Services wrap long base64 texts at line feeds; a carriage return is kept, as it is no part
// of the wrapping the service does. Only an empty text is an empty chunk: the decoder answers
// an invalid text with no bytes too, and an empty expected chunk counts as received at once,
// so an invalid one would let any answer (or none) pass.
std::vector<uint8_t> decode_chunk(const Json::Value& text) {
    std::string narrow = text.asString();
    narrow.erase(std::remove(narrow.begin(), narrow.end(), '\n'), narrow.end());
    const std::wstring wide(narrow.begin(), narrow.end());
    std::vector<uint8_t> chunk = net::base64Decode(wide.c_str(), wide.size());
    if (chunk.empty() && !wide.empty()) {
        throw exceptions::error(invalid_data, "packet-responder exchange: invalid base64 data!");
    }
    return chunk;
}

void append_chunks(const Json::Value& texts, std::vector<std::vector<uint8_t>>& chunks) {
    for (const Json::Value& text : texts) {
        chunks.push_back(decode_chunk(text));
    }
}

int32_t protocol_of(const Json::Value& endpoint) {
    const std::string protocol = endpoint["protocol"].asString();
    if (protocol == "tcp") {
        return packet_responder_tcp;
    }
    if (protocol == "udp") {
        return packet_responder_udp;
    }
    throw exceptions::error(invalid_data, "packet-responder endpoint: invalid communication protocol!");
}

packet_responder_endpoint parse_endpoint(const Json::Value& endpoint) {
    if (!endpoint.isObject() || !endpoint.isMember("protocol") || !endpoint.isMember("port") ||
        !endpoint.isMember("timeout") || !endpoint.isMember("exchange")) {
        throw exceptions::error(invalid_data, "packet-responder endpoint: invalid received json!");
    }
    packet_responder_endpoint result;
    result.protocol = protocol_of(endpoint);
    result.port = static_cast<uint16_t>(endpoint["port"].asUInt());
    result.timeout_ms = endpoint["timeout"].asUInt();
    for (const Json::Value& exchange : endpoint["exchange"]) {
        if (!exchange.isObject() || !exchange.isMember("request") || !exchange.isMember("response")) {
            throw exceptions::error(invalid_data, "packet-responder exchange: invalid received json!");
        }
        packet_responder_exchange parsed;
        append_chunks(exchange["request"], parsed.request);
        append_chunks(exchange["response"], parsed.response);
        result.exchanges.push_back(std::move(parsed));
    }
    return result;
}

} // namespace

packet_responder_test parse_packet_responder_test(const Json::Value& test) {
    if (!test.isObject() || !test.isMember("endpoints") || !test["endpoints"].isArray()) {
        throw exceptions::error(invalid_data, "packet-responder config: endpoint array expected!");
    }
    packet_responder_test result;
    for (const Json::Value& endpoint : test["endpoints"]) {
        result.push_back(parse_endpoint(endpoint));
    }
    return result;
}

packet_responder_tests parse_context_response(const std::string& body) {
    com::velmora::packetresponder::proto::DownloadContextResponse response;
    // A body that is no response message (an error page, a cut answer) must not pass for a
    // context without tests: a stored context is never downloaded again.
    if (!response.ParseFromString(body)) {
        throw exceptions::error(invalid_data, "packet-responder response: no DownloadContextResponse message!");
    }
    packet_responder_tests tests;
    for (const auto& config : response.config()) {
        Json::Value content;
        Json::Reader().parse(config.content(), content);
        // The subscript of a null value makes it an object; any other non-object throws.
        const Json::Value& test = content[config.config_id()];
        const std::wstring id = utf8_to_utf16(config.config_id());
        if (!tests.contains(id)) {
            tests.emplace(id, parse_packet_responder_test(test));
        }
    }
    return tests;
}

} // namespace zel::net_diag
