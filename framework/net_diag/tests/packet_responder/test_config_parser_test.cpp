// The JSON form of packet-responder tests: what a test becomes, and what makes it unusable.
#include "framework/net_diag/packet_responder/test_config_parser.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <string>

namespace {

using namespace zel::net_diag;

// Parses a test's text into the value the parser takes. The check is non-fatal: a slip in a test's
// JSON is reported with its text and the test goes on. The reader's default features accept any
// value as the root, which the refused document null below depends on.
Json::Value json(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Wraps one endpoint's JSON in a whole test and returns the endpoint parsed from it. What the
// parser throws passes through, as the tests of wrong JSON types need. The size check does not end
// the helper, so an empty test gets a default endpoint: front() on an empty vector is undefined.
packet_responder_endpoint only_endpoint(const std::string& endpoint) {
    const packet_responder_test test = parse_packet_responder_test(json("{\"endpoints\": [" + endpoint + "]}"));
    EXPECT_EQ(test.size(), 1u);
    return test.empty() ? packet_responder_endpoint{} : test.front();
}

TEST(PacketResponderConfig, EndpointFieldsAndChunksInOrder) {
    const packet_responder_endpoint endpoint = only_endpoint(
        R"({"protocol": "udp", "port": 53, "timeout": 1500, "exchange": [
              {"request": ["aGVsbG8=", "YQ=="], "response": ["d29ybGQ="]},
              {"request": [], "response": []}]})");
    EXPECT_EQ(endpoint.protocol, packet_responder_udp);
    EXPECT_EQ(endpoint.port, 53);
    EXPECT_EQ(endpoint.timeout_ms, 1500u);
    // Fatal, because the lines below index the exchanges. The second exchange has no chunks but
    // still counts.
    ASSERT_EQ(endpoint.exchanges.size(), 2u);
    EXPECT_EQ(endpoint.exchanges[0].request, (std::vector{bytes("hello"), bytes("a")}));
    // The element type is spelled out because std::vector{bytes("world")} would deduce a copy of
    // the byte vector, not a list of one chunk.
    EXPECT_EQ(endpoint.exchanges[0].response, std::vector<std::vector<uint8_t>>{bytes("world")});
    EXPECT_TRUE(endpoint.exchanges[1].request.empty());
}

TEST(PacketResponderConfig, PortKeepsItsLowSixteenBits) {
    // 65543 is 65536 + 7, so the low sixteen bits leave 7: the port is cut down, not refused.
    EXPECT_EQ(only_endpoint(R"({"protocol": "tcp", "port": 65543, "timeout": 1, "exchange": []})").port, 7);
}

// A carriage return stays in the text, which then is no base64 (a refused case below).
TEST(PacketResponderConfig, LineFeedsLeaveBase64) {
    // In the raw string \n is still a JSON escape; the JSON reader turns it into the line feed
    // that the parser has to drop.
    const packet_responder_endpoint endpoint = only_endpoint(
        R"({"protocol": "tcp", "port": 1, "timeout": 1, "exchange": [
              {"request": ["aGVs\nbG8="], "response": ["\nd29y\nbGQ=\n"]}]})");
    ASSERT_EQ(endpoint.exchanges.size(), 1u);
    EXPECT_EQ(endpoint.exchanges[0].request[0], bytes("hello"));
    EXPECT_EQ(endpoint.exchanges[0].response[0], bytes("world"));
}

TEST(PacketResponderConfig, OnlyAnEmptyTextIsAnEmptyChunk) {
    const packet_responder_endpoint endpoint = only_endpoint(
        R"({"protocol": "tcp", "port": 1, "timeout": 1, "exchange": [{"request": [""], "response": ["", "YQ=="]}]})");
    ASSERT_EQ(endpoint.exchanges.size(), 1u);
    // The inner braces are one empty chunk, not an empty list: an empty text keeps its place among
    // the chunks.
    EXPECT_EQ(endpoint.exchanges[0].request, std::vector<std::vector<uint8_t>>{{}});
    EXPECT_EQ(endpoint.exchanges[0].response, (std::vector{std::vector<uint8_t>{}, bytes("a")}));
}

// An object is taken like an array of its values. jsoncpp keeps members sorted by name, so a comes
// before b although the text lists b first.
TEST(PacketResponderConfig, ExchangeObjectCountsItsMemberValues) {
    const packet_responder_endpoint endpoint = only_endpoint(
        R"({"protocol": "tcp", "port": 1, "timeout": 1, "exchange": {
              "b": {"request": ["Yg=="], "response": []}, "a": {"request": ["YQ=="], "response": []}}})");
    ASSERT_EQ(endpoint.exchanges.size(), 2u);
    EXPECT_EQ(endpoint.exchanges[0].request[0], bytes("a")); // member-name order
    EXPECT_EQ(endpoint.exchanges[1].request[0], bytes("b"));
}

TEST(PacketResponderConfig, NoEndpointsIsAnEmptyTest) {
    EXPECT_TRUE(parse_packet_responder_test(json(R"({"endpoints": []})")).empty());
}

struct refused_case {
    const char* json;
    const char* message;
};

class PacketResponderConfigRefused : public testing::TestWithParam<refused_case> {};

TEST_P(PacketResponderConfigRefused, ThrowsInvalidDataWithItsText) {
    try {
        parse_packet_responder_test(json(GetParam().json));
        FAIL() << "accepted " << GetParam().json;
    } catch (const zel::exceptions::error& e) {
        EXPECT_EQ(e.code(), 13);
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

constexpr const char* no_array = "packet-responder config: endpoint array expected!";
constexpr const char* bad_endpoint = "packet-responder endpoint: invalid received json!";
constexpr const char* bad_protocol = "packet-responder endpoint: invalid communication protocol!";
constexpr const char* bad_exchange = "packet-responder exchange: invalid received json!";

// The message shows which level refused. A missing "exchange" is the endpoint's error, a missing
// "response" the exchange's. Protocol names match by case, so TCP is refused like icmp.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketResponderConfigRefused,
    testing::Values(refused_case{"null", no_array}, refused_case{"{}", no_array},
                    refused_case{R"({"endpoints": {}})", no_array}, refused_case{R"({"endpoints": [5]})", bad_endpoint},
                    refused_case{R"({"endpoints": [{"protocol": "tcp", "port": 1, "timeout": 1}]})", bad_endpoint},
                    refused_case{R"({"endpoints": [{"protocol": "TCP", "port": 1, "timeout": 1, "exchange": []}]})",
                                 bad_protocol},
                    refused_case{R"({"endpoints": [{"protocol": "icmp", "port": 1, "timeout": 1, "exchange": []}]})",
                                 bad_protocol},
                    refused_case{R"({"endpoints": [{"protocol": "tcp", "port": 1, "timeout": 1,
                                                   "exchange": [{"request": []}]}]})",
                                 bad_exchange}));

// Every text but an empty one must decode: the decoder gives no bytes for an invalid text, and
// an empty expected chunk would pass without any answer.
TEST(PacketResponderConfig, TextsThatAreNoBase64AreRefused) {
    struct row {
        const char* request;
        const char* response;
    };
    // Each entry goes between the brackets of a chunk list, so it brings its own quotes, and ""
    // leaves the list empty. Refused are foreign characters, missing or misplaced padding, a
    // carriage return and a lone space. The row starting with YQ== shows that a bad chunk after a
    // good one is found too.
    for (const row& r : {row{R"("!!!!")", ""}, row{"", R"("!!!!")"}, row{"", R"("aGVsbG8")"},
                         row{"", R"("YQ==", "aGVsbG8")"}, row{R"("aGVs\r\nbG8=")", ""}, row{"", R"("=YQ=")"},
                         row{"", R"("YQ==YQ==")"}, row{"", R"(" ")"}}) {
        const std::string text = R"({"endpoints": [{"protocol": "tcp", "port": 1, "timeout": 1, "exchange": [)"
                                 R"({"request": [)" + std::string(r.request) + R"(], "response": [)" + r.response +
                                 "]}]}]}";
        try {
            parse_packet_responder_test(json(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const zel::exceptions::error& e) {
            EXPECT_EQ(e.code(), 13) << text;
            EXPECT_STREQ(e.what(), "packet-responder exchange: invalid base64 data!") << text;
        }
    }
}

// These surface as jsoncpp's own exception, not as the coded error of the refused cases, so a
// caller has to expect both. -1 is out of range for the unsigned timeout.
TEST(PacketResponderConfig, WrongJsonTypesThrowJsonErrors) {
    EXPECT_THROW(only_endpoint(R"({"protocol": "tcp", "port": "x", "timeout": 1, "exchange": []})"),
                 Json::LogicError);
    EXPECT_THROW(only_endpoint(R"({"protocol": "tcp", "port": 1, "timeout": -1, "exchange": []})"),
                 Json::LogicError);
}

} // namespace
