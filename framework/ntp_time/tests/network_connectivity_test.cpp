// network_connectivity_test.cpp: the levels asked for, followed through events, told to the callback.
#include "framework/ntp_time/network_connectivity.h"

#include "framework/ntp_time/event_subscription.h"
#include "framework/ntp_time/tests/connectivity_test_support.h"
#include "framework/serialization/json_conversion_module.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <atomic>

namespace zel::ntp_time::detail {
namespace {

using test::answer_connectivity;
using test::levels;
using test::raise_and_wait;
using test::raise_connectivity_changed;

// JSON text and the levels it gives.
struct level_case {
    // Depending on the test this is the whole answer to the request or the whole data of the
    // event.
    const char* json;
    uint32_t ipv4;
    uint32_t ipv6;
};

// No handler is registered here, so these are the levels an object holds when its request finds
// nobody. They count as online, not as offline.
TEST(NetworkConnectivity, NobodyAnsweringLeavesBothLevelsAt500) {
    const NetworkConnectivity connectivity;
    EXPECT_EQ(connectivity.ipv4_level(), 500u);
    EXPECT_EQ(connectivity.ipv6_level(), 500u);
    EXPECT_EQ(connectivity.connectivity(), 500u);
}

// A fraction is cut off (300.7 gives 300), and a missing level or a string gives 0. The range is
// checked before the cut: 4294967295 is kept, but 4294967295.5 is already too large and gives 0.
// An answer that is no object at all, such as the array, leaves both levels at 500.
TEST(NetworkConnectivity, TheAnswerSetsTheLevelsAndNumbersOutOfRangeCountAsZero) {
    const level_case cases[] = {
        {R"({"ipv4": 500, "ipv6": 0})", 500, 0},
        {R"({"ipv4": 500})", 500, 0},
        {R"({"ipv4": 300.7, "ipv6": "500"})", 300, 0},
        {R"({"ipv4": -1, "ipv6": 500})", 0, 500},
        {R"({"ipv4": 4294967296, "ipv6": 4294967295})", 0, 4294967295u},
        {R"({"ipv4": 4294967295.5, "ipv6": -0.5})", 0, 0},
        {R"([500, 500])", 500, 500},
    };
    for (const auto& [text, ipv4, ipv6] : cases) {
        Json::Value reply;
        ASSERT_TRUE(Json::Reader().parse(text, reply));
        // The component must be registered before the object is built, since no event is raised
        // here and the levels can only come from the request made at construction. Both end with
        // the iteration, so the next case meets only its own component.
        const auto component = answer_connectivity(reply);
        const NetworkConnectivity connectivity;
        EXPECT_EQ(connectivity.ipv4_level(), ipv4) << text;
        EXPECT_EQ(connectivity.ipv6_level(), ipv6) << text;
    }
}

struct told_levels {
    std::atomic<int> calls{0};
    // A start value that no case expects, so a callback that never ran cannot pass for one that
    // told a level.
    std::atomic<uint32_t> last{12345};

    NetworkConnectivity::callback callback() {
        return [this](uint32_t level) {
            // The level is stored before the count goes up, so whoever sees the new count also
            // sees the level that belongs to it.
            last.store(level);
            ++calls;
        };
    }
};

// Unusable JSON in the event sets both levels to 0, unlike an unusable answer, which leaves them
// at 500. One object goes through all cases, so the third one really has to bring 500 and 200 down
// to 0. The callback is told the larger level: 500 for 500 and 200.
TEST(NetworkConnectivity, TheChangedEventSetsTheLevelsAndTellsTheCallback) {
    const level_case cases[] = {
        {R"({"connectivity": {"ipv4": 100}})", 100, 0},
        {R"({"connectivity": {"ipv4": 500, "ipv6": 200}})", 500, 200},
        {R"({"other": {"ipv4": 500}})", 0, 0},
        {R"({"connectivity": 500})", 0, 0},
        {R"(17)", 0, 0},
    };
    NetworkConnectivity connectivity;
    told_levels told;
    connectivity.set_callback(told.callback());
    int expected_calls = 0;
    for (const auto& [text, ipv4, ipv6] : cases) {
        Json::Value data;
        ASSERT_TRUE(Json::Reader().parse(text, data));
        raise_and_wait("app.vova.global.connectivity_changed", serialization::make_json_data(data));
        EXPECT_EQ(connectivity.ipv4_level(), ipv4) << text;
        EXPECT_EQ(connectivity.ipv6_level(), ipv6) << text;
        // The callback runs for each event, not only for a change: the last two cases find the
        // levels at 0, leave them there and are still counted.
        EXPECT_EQ(told.calls.load(), ++expected_calls) << text;
        EXPECT_EQ(told.last.load(), std::max(ipv4, ipv6)) << text;
    }
}

// The text would parse as JSON, but the data is a string object, so the event is dropped whole.
// The number 17 in the test before is JSON data of the wrong shape and does reach the callback.
TEST(NetworkConnectivity, DataOfAnotherTypeIsNotHandedOn) {
    NetworkConnectivity connectivity;
    told_levels told;
    connectivity.set_callback(told.callback());
    raise_and_wait("app.vova.global.connectivity_changed", serialization::make_string_data("{}"));
    EXPECT_EQ(told.calls.load(), 0);
    EXPECT_EQ(connectivity.connectivity(), 500u);
}

TEST(NetworkConnectivity, AnEnvelopeIsUnwrappedWhenTheEventSaysSo) {
    NetworkConnectivity connectivity;
    told_levels told;
    connectivity.set_callback(told.callback());
    const auto json = serialization::get_json_conversion_module();
    event_routing::routing_parameters as_envelope;
    as_envelope[event_routing::param_names::custom_as_json].number = 1;

    Json::Value data(Json::objectValue);
    data["connectivity"] = levels(100, 0);
    const Json::Value envelope = json->ToJson(serialization::make_json_data(data));
    // The envelope travels as JSON data just like a plain event, so it is the parameter that tells
    // the receiver to unwrap it.
    raise_and_wait("app.vova.global.connectivity_changed", serialization::make_json_data(envelope), as_envelope);
    EXPECT_EQ(told.calls.load(), 1);
    EXPECT_EQ(connectivity.ipv4_level(), 100u);

    // An envelope of a value that is not JSON calls nobody.
    const Json::Value text_envelope = json->ToJson(serialization::make_string_data("500"));
    raise_and_wait("app.vova.global.connectivity_changed", serialization::make_json_data(text_envelope), as_envelope);
    EXPECT_EQ(told.calls.load(), 1);
}

TEST(NetworkConnectivity, InitializedAsksAgainAndTellsTheCallback) {
    NetworkConnectivity connectivity;
    told_levels told;
    connectivity.set_callback(told.callback());
    raise_and_wait("app.vova.initialized", nullptr);
    EXPECT_EQ(told.calls.load(), 0);  // nobody answered

    // Registered only after the first event, so that the same event is seen once without and once
    // with an answer. The levels 0 and 300 are then told as 300.
    const auto component = answer_connectivity(levels(0, 300));
    raise_and_wait("app.vova.initialized", nullptr);
    EXPECT_EQ(told.calls.load(), 1);
    EXPECT_EQ(told.last.load(), 300u);
}

TEST(NetworkConnectivity, NoCallbackRunsOnceItIsCleared) {
    NetworkConnectivity connectivity;
    told_levels told;
    connectivity.set_callback(told.callback());
    connectivity.set_callback(nullptr);
    raise_connectivity_changed(levels(500, 0));
    // The event is delivered synchronously, so a callback still in place would have been counted
    // by now.
    EXPECT_EQ(told.calls.load(), 0);
    EXPECT_EQ(connectivity.connectivity(), 500u);
}

TEST(SubscriberName, IsTheDescriptionOrTheExecutable) {
    // A description is returned unchanged; only an empty one falls back to the "Module: " text.
    // The check below therefore depends on the test program keeping its file name.
    EXPECT_EQ(event_routing::subscriber_name("mine"), "mine");
    const std::string module = event_routing::subscriber_name("");
    ASSERT_EQ(module.rfind("Module: ", 0), 0u) << module;
    EXPECT_NE(module.find("ntp_time_tests.exe"), std::string::npos) << module;
}

} // namespace
} // namespace zel::ntp_time::detail
