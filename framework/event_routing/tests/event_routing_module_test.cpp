// The event-routing module: its objects, names and numbers, the enumerate request and its data
// forms, the client functions, and what its teardown closes.
#include "framework/core/lifetime/lifetime_object.h"
#include "framework/core/tests/child_process.h"
#include "framework/event_routing/enumerate_handlers.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/event_routing/tests/routing_test_support.h"
#include "framework/serialization/bin_serialization_module.h"
#include "framework/serialization/data_factory.h"
#include "framework/serialization/json_text.h"

#include "framework/core/text/hex_text.h"

#include <cstdio>
#include <thread>

namespace zel::event_routing {
namespace {

using test::thrown_text;
namespace eh = enumerate_handlers;

// A text that does not parse marks the test as failed and names the text, but the test goes on
// with whatever value is there.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(serialization::parse_json(text, value, errors)) << text;
    return value;
}

// Pins the version numbers that clients of the interfaces see; the 4 of snowball routing is the
// one given in ISnowballRouting. A change of an interface that raises its number has to be
// followed here.
TEST(EventRoutingModule, HandsOutItsObjectsWithTheirVersions) {
    const auto module = get_event_routing_module();
    EXPECT_EQ(module->interface_version(), 16);
    EXPECT_EQ(get_event_routing(), module->GetEventRouting());
    EXPECT_EQ(get_event_routing()->interface_version(), 14);
    EXPECT_EQ(get_request_routing()->interface_version(), 10);
    EXPECT_EQ(get_snowball_routing()->interface_version(), 4);
}

// Asks for the same name from two threads at once, so that either may be the one that creates the
// routing; both must end up with the same object.
TEST(EventRoutingModule, NamedRoutingsAreOnePerExactName) {
    const auto module = get_event_routing_module();
    std::shared_ptr<IEventRouting> from_thread;
    std::thread other([&] { from_thread = module->GetNamedEventRouting("named.one"); });
    const auto here = module->GetNamedEventRouting("named.one");
    // from_thread is written by the other thread without a lock, so it may be read only after the
    // join.
    other.join();
    EXPECT_EQ(here, from_thread);
    // Names are compared with their case, so this makes a second routing.
    EXPECT_NE(module->GetNamedEventRouting("Named.One"), here);
    EXPECT_NE(here, module->GetEventRouting());
}

// Checks the form of the names, optional caller text, fixed prefix, number, and that the number
// goes on counting whatever text the caller puts in front.
TEST(EventRoutingModule, UniqueNamesCountUp) {
    const auto module = get_event_routing_module();
    const std::string prefix = "ADD3D808-347A-4DF5-B2E8-C234DA07DCEC-";
    const std::string first = module->MakeUniqueName("");
    const std::string second = module->MakeUniqueName("pre.");
    // rfind with position 0 can match only at the start, so this is a "starts with" test. It has
    // to hold before the rest is read as a number.
    ASSERT_EQ(first.rfind(prefix, 0), 0u);
    const unsigned long number = std::stoul(first.substr(prefix.size()));
    // Holds only while nothing else in the process takes a unique name between the two calls.
    EXPECT_EQ(second, "pre." + prefix + std::to_string(number + 1));
}

TEST(EventRoutingModule, MonitoredRaiseTakesAnEventMessageNumber) {
    const auto module = get_event_routing_module();
    // The monitor does nothing; its presence alone makes the raise take a number. The returned
    // cookie has to be kept for the whole test, as it holds the registration.
    const auto monitor = module->GetEventRouting()->RegisterMonitor(
        [](const std::string&, const data_ptr&, const routing_parameters&, const monitor::event_handling_info_2&) {});
    const int32_t before = module->NextEventMessageId();
    module->GetEventRouting()->RaiseEvent("numbered", nullptr, {}, nullptr);
    // With before at 7 the raise takes 8 and this call returns 9. Without a number for the raise
    // it would return 8.
    EXPECT_EQ(module->NextEventMessageId(), before + 2);
}

TEST(EventRoutingModule, RoutingParametersThroughTheModule) {
    const auto module = get_event_routing_module();
    const std::vector<uint8_t> bytes = module->SerializeRoutingParameters({{"a", {1, "x"}}});
    // The 18 bytes are name length 1, "a" (61), the number 1 in 8 bytes, text length 1 and "x"
    // (78).
    EXPECT_EQ(bytes_to_hex(bytes.data(), bytes.size()), "010000006101000000000000000100000078");
    EXPECT_EQ(module->DeserializeRoutingParameters(bytes.data(), static_cast<uint32_t>(bytes.size())),
              (routing_parameters{{"a", {1, "x"}}}));
}

// Neither a null input nor a plain string is taken as the input of this request, so the handler
// leaves it unprocessed. That is an exception by default and a plain false when the suppressing
// parameter is given.
TEST(EnumerateHandlers, WithoutInputItIsNotProcessed) {
    data_holder_ptr reply;
    data_holder_ptr error;
    // The message ends after the colon and blank because the parameter set is empty.
    EXPECT_EQ(thrown_text([&] { get_request_routing()->ProcessRequest(eh::request_path, nullptr, reply, error, {}); }),
              "Request 'event_routing.enumerate_handlers' was not processed. Routing parameters: ");
    // The parameter works by being present: its value here is number 0 with an empty text.
    EXPECT_FALSE(get_request_routing()->ProcessRequest(eh::request_path, serialization::make_string_data("x"), reply,
                                                       error, {{param_names::supress_not_processed_exception, {}}}));
}

// Registers one handler of each kind and looks for each in its own list of the reply. The cookies
// e, r and s are not used again, but must live until the request has run, or their handlers would
// be gone from the lists.
TEST(EnumerateHandlers, ListsEventRequestAndSnowballHandlersInThatOrder) {
    const event_handler on_event = [](const std::string&, const data_ptr&, const routing_parameters&) {};
    const auto e = get_event_routing()->RegisterHandler(nullptr, "listed.event", on_event, "event handler");
    const auto r = get_request_routing()->RegisterHandler(
        "listed.request", 0, [](const std::string&, const data_ptr&, data_holder_ptr&, data_holder_ptr&,
                                const routing_parameters&) { return false; }, "request handler");
    const auto s = get_snowball_routing()->RegisterHandler(
        "listed.*", [](const std::string&, const data_ptr&, data_holder_ptr&, data_holder_ptr&,
                       const routing_parameters&) {}, "snowball handler");

    data_holder_ptr reply;
    data_holder_ptr error;
    // An empty JSON array is the JSON form of the empty input tuple.
    ASSERT_TRUE(get_request_routing()->ProcessRequest(eh::request_path,
                                                      serialization::make_json_data(Json::Value(Json::arrayValue)),
                                                      reply, error, {}));
    const Json::Value json = serialization::get_json_conversion_module()->ToJson(reply);
    EXPECT_EQ(json["type"].asString(), eh::result_type_name);
    // The data is a pair: the lists by kind come first, and a second array, empty here, follows.
    const Json::Value& lists = json["data"][0];
    // An assertion that stops the test, because the checks below index into the three lists.
    ASSERT_EQ(lists.size(), 3u);
    const char* names[] = {"event", "request", "snowball"};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        // The kinds are numbered from 1: event 1, request 2, snowball 3, in the order of the
        // lists.
        EXPECT_EQ(lists[i]["type"]["value"].asInt(), static_cast<int>(i + 1));
        EXPECT_EQ(lists[i]["type"]["name"].asString(), names[i]);
    }
    // Searches by path and description instead of position, because the routings are shared by the
    // whole process and may hold other handlers too.
    const auto contains = [](const Json::Value& handlers, const std::string& path, const std::string& description) {
        for (const Json::Value& h : handlers) {
            if (h["path"].asString() == path && h["description"].asString() == description) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(contains(lists[0]["handlers"], "listed.event", "event handler"));
    EXPECT_TRUE(contains(lists[1]["handlers"], "listed.request", "request handler"));
    // A trailing "*" is listed as part of the path, although the tree keeps the handler on the
    // node "listed".
    EXPECT_TRUE(contains(lists[2]["handlers"], "listed.*", "snowball handler"));
    // The handler that answers this very request is registered as a fallback, and fallbacks do not
    // appear among the listed request handlers.
    EXPECT_FALSE(contains(lists[1]["handlers"], eh::request_path, "event_routing_enumerate_handlers_handler"));
    EXPECT_EQ(json["data"][1], Json::Value(Json::arrayValue));
}

// Sends the same empty input in two more forms, as a typed object and as the JSON envelope made
// from it, and then three inputs that must fail, each in its own way.
TEST(EnumerateHandlers, AcceptsTheTypedEmptyTupleAndItsEnvelope) {
    data_holder_ptr reply;
    data_holder_ptr error;
    // Creates the holder by type name; it has no value yet, which the first request below shows.
    const auto tuple = serialization::get_bin_serialization_module()->CreateData(eh::input_type_name);
    ASSERT_NE(tuple, nullptr);
    // A value that holds nothing yet fails with its class text.
    EXPECT_EQ(thrown_text([&] { get_request_routing()->ProcessRequest(eh::request_path, tuple, reply, error, {}); }),
              "zel::serialization::ConcreteData<class std::tuple<> >::Value: Invalid data.");
    // Asking for the changeable value is enough to give the object one, an empty tuple; the same
    // request then succeeds.
    dynamic_cast<serialization::SerializableData<eh::request_input>*>(tuple->Data())->MutableValue();
    EXPECT_TRUE(get_request_routing()->ProcessRequest(eh::request_path, tuple, reply, error, {}));

    const auto json = serialization::get_json_conversion_module();
    const Json::Value envelope = json->ToJson(tuple);
    // The keys come out in alphabetical order and the writer ends the text with a newline, hence
    // the separate "\n" after the raw string.
    EXPECT_EQ(serialization::write_compact_json(envelope),
              R"({"data":[],"signature":"9A72A4B6-3419-4C56-81AD-866403B280F6","type":"class std::tuple<>"})" "\n");
    EXPECT_TRUE(get_request_routing()->ProcessRequest(eh::request_path, serialization::make_json_data(envelope), reply,
                                                      error, {}));
    // An envelope that names another type is not an error but simply not this handler's input, so
    // the request stays unprocessed.
    const Json::Value other = json->MakeEnvelope("int32", Json::Value(Json::arrayValue));
    EXPECT_FALSE(get_request_routing()->ProcessRequest(eh::request_path, serialization::make_json_data(other), reply,
                                                       error, {{param_names::supress_not_processed_exception, {}}}));
    // A bare array is read as the tuple itself. One element where none belongs throws out of the
    // request, unlike the foreign envelope above.
    EXPECT_EQ(thrown_text([&] {
                  get_request_routing()->ProcessRequest(eh::request_path, serialization::make_json_data(parse("[1]")),
                                                        reply, error, {});
              }),
              "zel::serialization::FromJson: Array size is not he same as tuple size.");
}

// An ordinary handler on the same path gets the request first, and since it answers true the
// built-in fallback is not asked.
TEST(EnumerateHandlers, IsAFallbackThatOrdinaryHandlersAndTheSkipParameterBypass) {
    int ordinary_calls = 0;
    const auto ordinary = get_request_routing()->RegisterHandler(
        eh::request_path, 0, [&](const std::string&, const data_ptr&, data_holder_ptr& reply, data_holder_ptr&,
                                 const routing_parameters&) {
            // Written through a reference to the local above. The counter is declared before the
            // cookie, so the cookie goes first and the handler cannot outlive the counter.
            ++ordinary_calls;
            reply = serialization::make_string_data("mine");
            return true;
        }, "replacement");
    data_holder_ptr reply;
    data_holder_ptr error;
    const auto input = serialization::make_json_data(Json::Value(Json::arrayValue));
    ASSERT_TRUE(get_request_routing()->ProcessRequest(eh::request_path, input, reply, error, {}));
    // The fallback would reply with its lists; a string shows that the replacement's reply came
    // through.
    EXPECT_NE(dynamic_cast<serialization::string_data_t*>(reply->Data()), nullptr);
    EXPECT_EQ(ordinary_calls, 1);
}

TEST(EnumerateHandlers, SkippedFallbacksLeaveItUnprocessed) {
    data_holder_ptr reply;
    data_holder_ptr error;
    const auto input = serialization::make_json_data(Json::Value(Json::arrayValue));
    // No ordinary handler is registered on the path here, so with fallbacks skipped nobody is left
    // to answer an otherwise valid input.
    EXPECT_THROW(get_request_routing()->ProcessRequest(eh::request_path, input, reply, error,
                                                       {{param_names::skip_request_fallbacsk, {}}}),
                 request_was_not_processed);
}

TEST(EnumerateHandlers, ResultByteForm) {
    eh::request_result result;
    // One event list with one handler, path "a" and description "d"; the second part of the result
    // stays empty.
    result.first.push_back({eh::handler_type::event, {{"a", "d"}}});
    const auto holder = serialization::get_bin_serialization_module()->CreateData(eh::result_type_name);
    auto* data = dynamic_cast<serialization::SerializableData<eh::request_result>*>(holder->Data());
    data->MutableValue() = result;
    const uint8_t* bytes = nullptr;
    const uint32_t size = data->GetSerializedData(bytes);
    // In order: one list, kind 1 (event), one handler, then path and description, each with its
    // length in front. That makes 12 + 5 + 5 = 22 bytes, and nothing is written for the empty
    // second part.
    EXPECT_EQ(bytes_to_hex(bytes, size), "01000000" "01000000" "01000000" "0100000061" "0100000064");
    // Cuts off the "d": its length still says 1 but no byte is left. Setting the bytes is
    // accepted, and the error comes when the value is read.
    data->SetSerializedData(bytes, size - 1);
    EXPECT_EQ(thrown_text([&] { data->Value(); }), "zel::serialization::in_blob_stream_base::get_impl: Missing data");
}

// A count is held against the least bytes its elements can take, not just against the bytes left.
// An empty list takes 8 (kind and count) and a handler with empty texts also 8 (two lengths), so a
// count of 2 with 8 bytes left is refused, though 2 is less than 8.
TEST(EnumerateHandlers, ResultCountsAreBoundByTheBytesLeft) {
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        // Two lists, but the 8 bytes left hold one empty list at most.
        {"2", {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        // One list of two handlers, but the 8 bytes left hold one handler with empty texts at most.
        {"2", {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A 16 MiB blob claiming as many lists as it has bytes.
        {"16777216", [] {
             std::vector<uint8_t> blob(16u << 20, 0);
             // The fourth byte is the highest of the little-endian count: 01000000 hex is
             // 16777216. After the count 16777212 bytes remain, room for 2097151 lists at most.
             blob[3] = 1;
             return blob;
         }()},
    };
    const auto holder = serialization::get_bin_serialization_module()->CreateData(eh::result_type_name);
    auto* data = dynamic_cast<serialization::SerializableData<eh::request_result>*>(holder->Data());
    ASSERT_NE(data, nullptr);
    for (const auto& [count, blob] : cases) {
        // The same object takes each blob in turn, so a failed read must not keep it from
        // accepting the next bytes.
        data->SetSerializedData(blob.data(), static_cast<uint32_t>(blob.size()));
        EXPECT_EQ(thrown_text([&] { data->Value(); }),
                  std::string("zel::serialization::DeserializeSeqContainer: Invalid container size: ") + count);
    }
}

struct json_read_case {
    const char* json;
    const char* expected;  // the result written back, or the error text
};

TEST(EnumerateHandlers, ResultFromJson) {
    // Errors from reading the handler kind begin with this class text; the table leaves it out to
    // stay readable.
    const std::string maps = "zel::serialization::impl::EnumConversionMaps<enum "
                             "zel::event_routing::enumerate_handlers::handler_type>::";
    // A null list reads as empty, and so does a missing "handlers". The kind may be a number, a
    // name or an object; when an object has both, "value" wins over "name". An unknown number such
    // as 7 is kept and written back without a name, while an unknown name is refused, and "Event"
    // is unknown because case counts. 4294967296 is 2 to the power of 32, one more than 32 bits
    // can hold.
    const json_read_case cases[] = {
        {"[[],[]]", "[[],[]]"},
        {"[null,[]]", "[[],[]]"},
        {"[[]]", "zel::serialization::FromJson: Array size should be exactly 2."},
        {"{}", "zel::serialization::FromJson: Array value expected."},
        {"[{},[]]", "zel::serialization::SeqContainerFromJson: Array value expected."},
        {"[[{\"type\":7}],[]]", R"([[{"handlers":[],"type":{"value":7}}],[]])"},
        {"[[{\"type\":{\"value\":7,\"name\":\"event\"}}],[]]", R"([[{"handlers":[],"type":{"value":7}}],[]])"},
        {"[[{\"type\":{\"name\":\"snowball\"}}],[]]", R"([[{"handlers":[],"type":{"name":"snowball","value":3}}],[]])"},
        {"[[{\"type\":\"request\",\"handlers\":[{\"path\":\"p\",\"description\":\"d\"}]}],[]]",
         R"([[{"handlers":[{"description":"d","path":"p"}],"type":{"name":"request","value":2}}],[]])"},
        {"[[{\"type\":\"Event\"}],[]]", "FromString: unknown enum name."},
        {"[[{\"type\":{\"name\":1}}],[]]", "FromString: string value expected."},
        {"[[{\"type\":{\"value\":\"1\"}}],[]]", "FromNumber: numeric value expected."},
        {"[[{\"type\":{}}],[]]", "EnumFromJson: Neither 'value' nor 'name' is member of JSON value"},
        {"[[{}],[]]", "EnumFromJson: Object value expected."},
        {"[[{\"type\":4294967296}],[]]", "zel::serialization::FromJson: Numeric value overflow."},
        {"[[{\"type\":1,\"handlers\":[{\"path\":\"p\"}]}],[]]", "zel::serialization::FromJson: String value expected."},
        {"[[],[0]]", "zel::serialization::FromJson: Array size is not he same as tuple size."},
    };
    for (const json_read_case& c : cases) {
        std::string seen;
        try {
            seen = serialization::write_compact_json(eh::result_to_json(eh::result_from_json(parse(c.json))));
            // Drops the newline that the writer puts at the end.
            seen.pop_back();
        } catch (const std::exception& e) {
            // An error text lands in the same variable as a result, so one comparison serves both
            // kinds of row.
            seen = e.what();
        }
        const std::string expected = std::string(c.expected);
        // Only rows that start with "Enum" or "From" get the prefix; the other error texts start
        // with "zel::" and are complete, and results start with a bracket.
        const bool enum_error = expected.find("Enum") == 0 || expected.find("From") == 0;
        EXPECT_EQ(seen, enum_error ? maps + expected : expected) << c.json;
    }
}

TEST(ClientFunctions, FireEventAndRequestJson) {
    test::recorder fired;
    const auto listener = get_event_routing()->RegisterHandler(nullptr, "client.fired", fired.handler(), "d");
    fire_event("client.fired", serialization::make_string_data("x"), {{"k", {1, ""}}});
    // Waits up to 5 seconds for the delivery, since the parameters may be read only after the
    // handler has recorded them.
    ASSERT_TRUE(fired.all_arrived.wait(5000));
    EXPECT_EQ(fired.last_params().at("k").number, 1);

    const auto echo = get_request_routing()->RegisterHandler(
        "client.echo", 0, [](const std::string&, const data_ptr& request, data_holder_ptr& reply, data_holder_ptr& error,
                             const routing_parameters&) {
            // Sends the request back as the reply and also fills the error with a string that is
            // not JSON, to show how the client function turns both into JSON values.
            reply = serialization::make_json_data(serialization::json_of(request));
            error = serialization::make_string_data("not json");
            return true;
        }, "echo");
    Json::Value reply;
    // Preset, so that the null check below proves the call overwrote it.
    Json::Value error = "untouched";
    // False although the handler answered true. The reply is still handed out, and the error that
    // is not JSON arrives as null.
    EXPECT_FALSE(request_json("client.echo", parse(R"({"a":[1,2]})"), reply, error));
    EXPECT_EQ(reply, parse(R"({"a":[1,2]})"));
    EXPECT_TRUE(error.isNull());
    // With no handler at all the call throws; false is not used for that.
    EXPECT_THROW(request_json("client.nobody", Json::Value(), reply, error), request_was_not_processed);
}

TEST(InWndProcThroughTheModule, FailsCleanlyForAWindowThatDoesNotExist) {
    // An arbitrary handle value; the test counts on no window having it.
    EXPECT_THROW(get_event_routing_module()->GetInWndProcHandling(reinterpret_cast<HWND>(0x1234)), exceptions::error);
}

// Writes a line when it goes: the lifetime objects below the module's priority go after it.
struct exit_marker {
    // Flushed at once, because the parent test judges by the order of the lines in the collected
    // output.
    ~exit_marker() {
        std::printf("after module\n");
        std::fflush(stdout);
    }
};

TEST(EventRoutingModuleExit, ChildNamedRoutingDeliveryEndsBeforeTheModuleIsGone) {
    // The report path is there only when the parent test below starts this one in a process of its
    // own; in an ordinary run it is skipped.
    if (!test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child";
    }
    static constinit lifetime::lifetime_object<exit_marker, event_routing_module_priority - 1> marker;
    marker.access();
    // Static, so the handler can use it without a capture and it is still there when the test body
    // has returned.
    static test::gate entered;
    // Never released: releasing it at exit would itself wait for the running delivery.
    new std::shared_ptr<tasklib::keep_registered>(get_event_routing_module()->GetNamedEventRouting("exit")->RegisterHandler(
        nullptr, "slow", [](const std::string&, const data_ptr&, const routing_parameters&) {
            // Tells the test body that the delivery has begun; the handler then goes on sleeping
            // while the process exits.
            entered.open();
            // Still running when the process exits, and longer than the teardown before the marker.
            Sleep(2000);
            std::printf("delivery ended\n");
            std::fflush(stdout);
        }, "slow"));
    get_event_routing_module()->GetNamedEventRouting("exit")->RaiseEvent("slow", nullptr, {}, nullptr);
    // The test may return only once the handler is running. Otherwise the exit could come before
    // the delivery, and there would be nothing for the module to wait for.
    ASSERT_TRUE(entered.wait(5000));
}

// Teardown at process exit can be watched only from outside, so the scenario runs in a child and
// its output is examined here.
TEST(EventRoutingModuleExit, NamedRoutingsAreClosedWhenTheModuleGoes) {
    const auto child = test_support::run_child_test(L"EventRoutingModuleExit.ChildNamedRoutingDeliveryEndsBeforeTheModuleIsGone",
                                                    L"unused");
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    const size_t delivered = child.output.find("delivery ended");
    const size_t module_gone = child.output.find("after module");
    // Both lines must be present before their places are compared. This also catches a child that
    // skipped the test, which could end with exit code 0 as well.
    ASSERT_NE(delivered, std::string::npos) << child.output;
    ASSERT_NE(module_gone, std::string::npos) << child.output;
    // The earlier place in the output is the earlier print: the delivery, asleep for 2 seconds,
    // ended before the marker went, so the module waited for it.
    EXPECT_LT(delivered, module_gone) << child.output;
}

} // namespace
} // namespace zel::event_routing
