// Request routing: the order of the stages, groups and levels, the final decision and its texts.
#include "framework/event_routing/event_routing_impl.h"
#include "framework/event_routing/request_routing_impl.h"
#include "framework/event_routing/tests/routing_test_support.h"
#include "framework/serialization/concrete_data.h"
#include "framework/serialization/data_factory.h"

#include <cmath>

namespace zel::event_routing {
namespace {

using test::thrown_text;

using cookies = std::vector<std::shared_ptr<tasklib::keep_registered>>;

// A handler that records its name in `asked` and answers `answer`.
request_handler answering(std::vector<std::string>& asked, const std::string& name, bool answer) {
    // `asked` is captured by reference and must outlive the registration, while the name and the
    // answer are copied. A handler that declines leaves the reply untouched.
    return [&asked, name, answer](const std::string&, const data_ptr&, data_holder_ptr& reply, data_holder_ptr&,
                                  const routing_parameters&) {
        asked.push_back(name);
        if (answer) {
            reply = serialization::make_string_data(name);
        }
        return answer;
    };
}

// The empty weak pointer means there is no event routing to announce registrations to, and
// registering has to work without one.
std::shared_ptr<impl::RequestRoutingImpl> new_requests() {
    return std::make_shared<impl::RequestRoutingImpl>(std::weak_ptr<IEventRouting>());
}

// Drops the reply and the error data, so it suits tests that look only at the result, the
// exception or the handlers asked.
bool process(IRequestRouting& requests, const std::string& path, const routing_parameters& params = {}) {
    data_holder_ptr reply;
    data_holder_ptr error;
    return requests.ProcessRequest(path, nullptr, reply, error, params);
}

TEST(RequestRouting, NotProcessedRequestTexts) {
    const auto requests = new_requests();
    EXPECT_EQ(thrown_text([&] { process(*requests, "a.b"); }), "Request 'a.b' was not processed. Routing parameters: ");
    // A parameter value is a number and a text, and the message prints the text first: {1, "t"}
    // becomes "text: 't', number: 1".
    EXPECT_EQ(thrown_text([&] { process(*requests, "a.b", {{"x", {1, "t"}}}); }),
              "Request 'a.b' was not processed. Routing parameters: x= text: 't', number: 1");
    try {
        process(*requests, "p", {{"x", {1, ""}}});
        // Without this, a call that throws nothing would skip the checks in the catch block and
        // the test would pass.
        FAIL();
    } catch (const request_was_not_processed& e) {
        EXPECT_EQ(e.path(), "p");
        EXPECT_EQ(e.parameters().size(), 1u);
    }
    // The parameter works by being present, here with number 0 and an empty text. The caller then
    // gets false instead of the exception.
    EXPECT_FALSE(process(*requests, "a.b", {{param_names::supress_not_processed_exception, {0, ""}}}));
}

TEST(RequestRouting, HandlersNeverSeeTheSuppressParameter) {
    const auto requests = new_requests();
    routing_parameters seen;
    const auto cookie = requests->RegisterHandler("q", 0, [&](const std::string&, const data_ptr&, data_holder_ptr&,
                                                              data_holder_ptr&, const routing_parameters& params) {
        seen = params;
        return false;
    }, "d");
    EXPECT_FALSE(process(*requests, "q", {{param_names::supress_not_processed_exception, {0, ""}}, {"k", {1, ""}}}));
    // The whole map is compared, so this shows both that the suppress parameter was taken out and
    // that "k" came through unchanged.
    EXPECT_EQ(seen, (routing_parameters{{"k", {1, ""}}}));
}

TEST(RequestRouting, MostSpecificLevelFirst) {
    const auto requests = new_requests();
    std::vector<std::string> asked;
    // Registered from the least to the most specific, so the expected order cannot come from the
    // order of registration. All three decline, which makes the request go through each level.
    const cookies kept = {requests->RegisterHandler("*", 0, answering(asked, "*", false), "root"),
                          requests->RegisterHandler("a.*", 0, answering(asked, "a.*", false), "below a"),
                          requests->RegisterHandler("a.b", 0, answering(asked, "a.b", false), "exact")};
    EXPECT_FALSE(process(*requests, "a.b", {{param_names::supress_not_processed_exception, {0, ""}}}));
    EXPECT_EQ(asked, (std::vector<std::string>{"a.b", "a.*", "*"}));
    asked.clear();
    EXPECT_FALSE(process(*requests, "a", {{param_names::supress_not_processed_exception, {0, ""}}}));
    // "a.*" stands for paths below "a" and not for "a" itself, so only the root wildcard is left
    // to ask.
    EXPECT_EQ(asked, (std::vector<std::string>{"*"}));
}

TEST(RequestRouting, LessSpecificLevelsAreNotAskedOnceOneProcessed) {
    const auto requests = new_requests();
    std::vector<std::string> asked;
    // Both handlers would take the request. This is no clash, because they stand on different
    // levels: "a.b" answers first and "a.*" is not asked.
    const cookies kept = {requests->RegisterHandler("a.*", 0, answering(asked, "a.*", true), "below a"),
                          requests->RegisterHandler("a.b", 0, answering(asked, "a.b", true), "exact")};
    data_holder_ptr reply;
    data_holder_ptr error;
    EXPECT_TRUE(requests->ProcessRequest("a.b", nullptr, reply, error, {}));
    EXPECT_EQ(asked, std::vector<std::string>{"a.b"});
    EXPECT_EQ(dynamic_cast<serialization::string_data_t*>(reply->Data())->Value(), "a.b");
}

TEST(RequestRouting, TwoTakersOfOneLevelAndGroup) {
    const auto requests = new_requests();
    std::vector<std::string> asked;
    // Both handlers share a level and a group, so the second is asked even after the first has
    // taken the request. Stopping at the first would hide the clash.
    const cookies kept = {requests->RegisterHandler("a.b", 0, answering(asked, "one", true), "first taker"),
                          requests->RegisterHandler("a.b", 0, answering(asked, "two", true), "second taker")};
    // The 2 before each description is the handler's level, the number of nodes in its path: "a.b"
    // has two.
    EXPECT_EQ(thrown_text([&] { process(*requests, "a.b"); }),
              "Multiple handler registered for processing of a.b request. Handlers:\n"
              "  2-first taker\n"
              "  2-second taker.");
    // thrown_text gives only the text of an exception, so its type takes a second request.
    EXPECT_THROW(process(*requests, "a.b"), multiple_request_handlers);
}

TEST(RequestRouting, LowerGroupFirstAndOnlyItWhenItProcesses) {
    const auto requests = new_requests();
    std::vector<std::string> asked;
    // The later group is registered first, so the order must come from the group numbers, which
    // may be negative. Group -1 processes the request, so group 5 is not asked and two takers of
    // one path do not clash.
    const cookies kept = {requests->RegisterHandler("a.b", 5, answering(asked, "group 5", true), "late"),
                          requests->RegisterHandler("a.b", -1, answering(asked, "group -1", true), "early")};
    EXPECT_TRUE(process(*requests, "a.b"));
    EXPECT_EQ(asked, std::vector<std::string>{"group -1"});
}

TEST(RequestRouting, RedirectionFirstFallbackLast) {
    const auto requests = new_requests();
    std::vector<std::string> asked;
    // Registered in the reverse of the order in which they are asked. The redirection's cookie
    // stands last so that pop_back below unregisters just that handler.
    cookies kept = {requests->RegisterFallbackHandler("r", answering(asked, "fallback", true), "fb"),
                    requests->RegisterHandler("r", 0, answering(asked, "ordinary", false), "ord"),
                    requests->RegisterRedirectionHandler("r", answering(asked, "redirect", true), "rd")};
    EXPECT_TRUE(process(*requests, "r"));
    EXPECT_EQ(asked, std::vector<std::string>{"redirect"});

    kept.pop_back();
    asked.clear();
    EXPECT_TRUE(process(*requests, "r"));
    // The ordinary handler declines, and only then is the fallback asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"ordinary", "fallback"}));

    asked.clear();
    // With the fallback left out and the ordinary handler declining, nobody processes the request,
    // and it ends in the exception.
    EXPECT_THROW(process(*requests, "r", {{param_names::skip_request_fallbacsk, {0, ""}}}), request_was_not_processed);
    EXPECT_EQ(asked, std::vector<std::string>{"ordinary"});

    // Only the ordinary handlers are listed.
    EXPECT_EQ(requests->ListHandlers(), (std::vector<std::pair<std::string, std::string>>{{"r", "ord"}}));
}

TEST(RequestRouting, ErrorDataMakesTheResultFalseUnlessSuppressed) {
    const auto requests = new_requests();
    const auto cookie = requests->RegisterHandler("e", 0, [](const std::string&, const data_ptr&, data_holder_ptr&,
                                                             data_holder_ptr& error, const routing_parameters&) {
        // The handler takes the request and also fills in error data, so the request counts as
        // processed and nothing is thrown, but the plain result is false. With the suppress
        // parameter false already stands for "not processed", so the result is true here in spite
        // of the error.
        error = serialization::make_string_data("failed");
        return true;
    }, "d");
    EXPECT_FALSE(process(*requests, "e"));
    EXPECT_TRUE(process(*requests, "e", {{param_names::supress_not_processed_exception, {0, ""}}}));
}

TEST(RequestRouting, PreferLocalAsksWithTargetSessionFirst) {
    const auto requests = new_requests();
    std::vector<routing_parameters> seen;
    bool take_local = true;
    const auto cookie = requests->RegisterHandler("l", 0, [&](const std::string&, const data_ptr&, data_holder_ptr&,
                                                              data_holder_ptr&, const routing_parameters& params) {
        seen.push_back(params);
        // In the local round the number of target_session is -3. With take_local set the handler
        // takes the request there, and otherwise it declines in both rounds.
        return take_local ? params_get(params, param_names::target_session).number == -3 : false;
    }, "d");
    const routing_parameters prefer{{param_names::prefer_local_request_handlers, {0, ""}},
                                    {param_names::target_session, {7, "s"}}};
    EXPECT_TRUE(process(*requests, "l", prefer));
    ASSERT_EQ(seen.size(), 1u);
    // The caller's {7, "s"} was replaced by {-3, ""} for the local round, and the parameter that
    // asked for that round is not passed on.
    EXPECT_EQ(seen[0], (routing_parameters{{param_names::target_session, {-3, ""}}}));

    seen.clear();
    take_local = false;
    // `prefer` is const, so the lambda extends a copy of it. The suppress parameter is needed
    // because the handler now declines both times, which would otherwise throw.
    EXPECT_FALSE(process(*requests, "l", [&] {
        routing_parameters p = prefer;
        p[param_names::supress_not_processed_exception] = {};
        return p;
    }()));
    ASSERT_EQ(seen.size(), 2u);
    // The second round has the caller's own target session again, so the -3 of the local round
    // must not stay in the parameters.
    EXPECT_EQ(seen[1], (routing_parameters{{param_names::target_session, {7, "s"}}}));
}

TEST(RequestRouting, MonitorSeesStagesIdsAndTheLeavingException) {
    const auto requests = new_requests();
    std::vector<std::string> asked;
    const auto cookie = requests->RegisterHandler("m", 0, answering(asked, "declines", false), "no");
    monitor::request_handling_info_3 last;
    routing_parameters last_params;
    std::exception_ptr last_failure;
    const auto monitor = requests->RegisterMonitor(
        [&](const std::string&, const data_ptr&, const data_ptr&, const data_ptr&, const routing_parameters& params,
            const monitor::request_handling_info_3& info, std::exception_ptr failure) {
            // Each call overwrites the values of the one before, so the checks below see what the
            // monitor got last.
            last = info;
            last_params = params;
            last_failure = failure;
        });
    EXPECT_THROW(process(*requests, "m"), request_was_not_processed);
    // The monitor gets the same kind of exception that leaves ProcessRequest, so a failed request
    // can be told from a processed one here as well.
    ASSERT_TRUE(last_failure);
    EXPECT_THROW(std::rethrow_exception(last_failure), request_was_not_processed);
    EXPECT_EQ(last.stage, monitor::stage_final_decision);
    ASSERT_EQ(last.declined_handlers.size(), 1u);
    // "m" is a single node, hence level 1.
    EXPECT_EQ(last.declined_handlers[0].level, 1);
    EXPECT_EQ(last.declined_handlers[0].description, "no");
    // The caller gave no parameters, so both ids were added on the way to the monitor.
    EXPECT_TRUE(last_params.contains(param_names::monitoring_message_id));
    EXPECT_TRUE(last_params.contains(param_names::monitoring_message_pid));
    EXPECT_FALSE(std::isnan(last.total_seconds));
}

TEST(RequestRouting, RegistrationIsAnnouncedAsAnEvent) {
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto requests = std::make_shared<impl::RequestRoutingImpl>(events);
    // Declared before the listener's cookie and so destroyed after it, because handler() captures
    // the recorder's address.
    test::recorder announced;
    std::vector<std::string> unused_asked;
    // The listener has to be there before the request handler is registered, or the announcement
    // would find nobody.
    const auto listener = events->RegisterHandler(nullptr, request_handler_registered_event, announced.handler(), "d");
    const auto cookie = requests->RegisterHandler("x.y", 0, answering(unused_asked, "h", true), "d");
    // The event need not have arrived when RegisterHandler returns, so the test waits for it. Its
    // data is the registered path as a string.
    ASSERT_TRUE(announced.all_arrived.wait(5000));
    EXPECT_EQ(dynamic_cast<const serialization::string_data_t*>(announced.last_data()->Data())->Value(), "x.y");
    events->Close();
}

} // namespace
} // namespace zel::event_routing
