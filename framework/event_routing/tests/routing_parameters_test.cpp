// Routing parameters: operations, byte form and its checks, the missing-type error.
#include "framework/event_routing/routing_parameters.h"
#include "framework/event_routing/tests/routing_test_support.h"

#include "framework/core/text/hex_text.h"

namespace zel::event_routing {
namespace {

using test::thrown_text;

// Widens character by character, which is enough because hex digits are plain ASCII.
std::vector<uint8_t> bytes_of(const std::string& hex) {
    return strings::hex_to_bytes(std::wstring(hex.begin(), hex.end()));
}

TEST(RoutingParameters, OneEntryIsEighteenBytesAndReadsBack) {
    const routing_parameters params{{"a", {1, "x"}}};
    const std::vector<uint8_t> bytes = serialize_parameters(params);
    // Name length 01000000, name 61, number 0100000000000000, text length 01000000, text 78: 4 + 1
    // + 8 + 4 + 1 = 18 bytes, with the lowest byte of each number first.
    EXPECT_EQ(bytes_to_hex(bytes.data(), bytes.size()), "010000006101000000000000000100000078");
    EXPECT_EQ(deserialize_parameters(bytes.data(), static_cast<uint32_t>(bytes.size())), params);
}

TEST(RoutingParameters, EntriesAreWrittenInByteWiseNameOrder) {
    // Upper case sorts before lower case: "B" is 42, "a" is 61 and "b" is 62. The number -1 is
    // written as eight ff bytes.
    const routing_parameters params{{"b", {2, ""}}, {"B", {1, ""}}, {"a", {-1, "t"}}};
    const std::vector<uint8_t> bytes = serialize_parameters(params);
    EXPECT_EQ(bytes_to_hex(bytes.data(), bytes.size()),
              "0100000042" "0100000000000000" "00000000"
              "0100000061" "ffffffffffffffff" "0100000074"
              "0100000062" "0200000000000000" "00000000");
    EXPECT_EQ(deserialize_parameters(bytes.data(), static_cast<uint32_t>(bytes.size())), params);
    // There is no header or entry count, so an empty map takes no bytes at all.
    EXPECT_TRUE(serialize_parameters({}).empty());
}

TEST(RoutingParameters, BrokenByteFormsFail) {
    const char* broken[] = {
        "010000",                                    // 3 bytes
        "0100000061010000",                          // cut inside the number
        "0100000061010000000000000002000000" "78",   // cut inside the text
        "ffffffff61",                                // a name length past the end
        "0100000061" "0100000000000000" "ffffffff",  // a text length past the end
    };
    // The lengths of ffffffff matter most. Added to a 32-bit position they would wrap round, 4 +
    // ffffffff giving 3, and look as if they were within the data.
    for (const char* hex : broken) {
        const std::vector<uint8_t> bytes = bytes_of(hex);
        EXPECT_EQ(thrown_text([&] { deserialize_parameters(bytes.data(), static_cast<uint32_t>(bytes.size())); }),
                  "Invalid binary event routing data")
            << hex;
    }
    // A null pointer is allowed when the size is 0, which is how an empty map reads back.
    EXPECT_TRUE(deserialize_parameters(nullptr, 0).empty());
}

TEST(RoutingParameters, RepeatedNameKeepsTheLaterRecord) {
    // Two records named "a": first number 1 with an empty text, then number 2 with the text 79,
    // which is "y". The second replaces both parts of the first.
    const std::vector<uint8_t> bytes = bytes_of("0100000061010000000000000000000000"
                                                "0100000061020000000000000001000000" "79");
    const routing_parameters read = deserialize_parameters(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(read, (routing_parameters{{"a", {2, "y"}}}));
}

TEST(RoutingParameters, Operations) {
    routing_parameters params{{"monitoring_message_id", {5, "t"}}};
    // Emplacing leaves an existing entry as it is, so {5, "t"} stays. params_set_integer below
    // replaces the whole value, so the text "t" goes as well and {7, ""} is left.
    params_map_emplace(params, {"monitoring_message_id", 9, ""});
    EXPECT_EQ(params.at("monitoring_message_id"), (routing_parameter_value{5, "t"}));
    params_set_integer(params, "monitoring_message_id", 7);
    EXPECT_EQ(params.at("monitoring_message_id"), (routing_parameter_value{7, ""}));
    // An absent name gives an entry with an empty name instead of an exception.
    EXPECT_EQ(params_get(params, "absent").name, "");
    EXPECT_EQ(params_get(params, "monitoring_message_id").number, 7);
    EXPECT_EQ(parameters_text({{"a", {1, "x"}}, {"b", {-2, ""}}}), "a= text: 'x', number: 1; b= text: '', number: -2");
}

TEST(RoutingParameters, MonitoringIdsAreAddedOnlyWhenAbsent) {
    routing_parameters params;
    EXPECT_TRUE(add_monitoring_ids(params, &next_snowball_message_id));
    EXPECT_GT(params.at("monitoring_message_id").number, 0);
    EXPECT_EQ(params.at("monitoring_message_pid").number, static_cast<int64_t>(GetCurrentProcessId()));
    routing_parameters given{{"monitoring_message_id", {42, ""}}};
    // An id that is already there makes the call return false and add nothing, not even the
    // process id, so the size stays 1. A message passed on thus keeps the id it came with.
    EXPECT_FALSE(add_monitoring_ids(given, &next_snowball_message_id));
    EXPECT_EQ(given.size(), 1u);
}

TEST(RoutingParameters, MissingDataTypeError) {
    // The first argument is only the word that opens the text, followed by the path and the
    // missing type.
    const data_type_not_registered error("Request", "a.b", {{"x", {1, ""}}}, "my.type");
    EXPECT_STREQ(error.what(), "Request a.b: 'my.type' data type is not registered.");
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.path(), "a.b");
    EXPECT_EQ(error.parameters().size(), 1u);
}

} // namespace
} // namespace zel::event_routing
