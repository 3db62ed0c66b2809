// Snowball routing: every handler in order on the caller's thread, the shared output holders.
#include "framework/event_routing/snowball_routing_impl.h"
#include "framework/event_routing/tests/routing_test_support.h"

namespace zel::event_routing {
namespace {

using cookies = std::vector<std::shared_ptr<tasklib::keep_registered>>;

// A snowball handler returns nothing, so it has no way to take the snowball and keep it from the
// handlers after it. `order` is captured by reference and must outlive the registration.
snowball_handler appending(std::vector<std::string>& order, const std::string& name) {
    return [&order, name](const std::string&, const data_ptr&, data_holder_ptr&, data_holder_ptr&,
                          const routing_parameters&) { order.push_back(name); };
}

TEST(SnowballRouting, EveryHandlerMostSpecificFirst) {
    const auto snowballs = std::make_shared<impl::SnowballRoutingImpl>();
    std::vector<std::string> order;
    // Registered from general to specific, against the expected order. The two handlers of "a.b"
    // share a level and are called in the order of their registration.
    const cookies kept = {snowballs->RegisterHandler("*", appending(order, "*"), "root"),
                          snowballs->RegisterHandler("a.*", appending(order, "a.*"), "below a"),
                          snowballs->RegisterHandler("a.b", appending(order, "a.b"), "exact"),
                          snowballs->RegisterHandler("a.b", appending(order, "a.b second"), "exact too")};
    data_holder_ptr first;
    data_holder_ptr second;
    snowballs->RaiseSnowball("a.b", nullptr, first, second, {});
    EXPECT_EQ(order, (std::vector<std::string>{"a.b", "a.b second", "a.*", "*"}));
    order.clear();
    // No exact handler and no "a.*" fits this path, but the root wildcard matches at any depth.
    snowballs->RaiseSnowball("nothing.here.at.all", nullptr, first, second, {});
    EXPECT_EQ(order, std::vector<std::string>{"*"});
}

TEST(SnowballRouting, HandlerUnregisteredByAnEarlierOneIsSkipped) {
    const auto snowballs = std::make_shared<impl::SnowballRoutingImpl>();
    std::vector<std::string> order;
    // Not const, because the other handler resets this cookie while the snowball is under way.
    std::shared_ptr<tasklib::keep_registered> later = snowballs->RegisterHandler("*", appending(order, "later"), "d");
    // "s" is more specific than "*", so this handler runs first and the other one is still due
    // when its cookie goes. It must then be left out, although it was registered when the snowball
    // was raised.
    const auto earlier = snowballs->RegisterHandler(
        "s", [&](const std::string&, const data_ptr&, data_holder_ptr&, data_holder_ptr&, const routing_parameters&) {
            order.push_back("earlier");
            later.reset();
        }, "d");
    data_holder_ptr first;
    data_holder_ptr second;
    snowballs->RaiseSnowball("s", nullptr, first, second, {});
    EXPECT_EQ(order, std::vector<std::string>{"earlier"});
}

TEST(SnowballRouting, FailureEndsTheSnowballAndReachesTheCaller) {
    const auto snowballs = std::make_shared<impl::SnowballRoutingImpl>();
    std::vector<std::string> order;
    // The thrower is the more specific of the two and runs first, so an empty `order` shows that
    // its exception kept the root handler from being called.
    const cookies kept = {
        snowballs->RegisterHandler("f", [](const std::string&, const data_ptr&, data_holder_ptr&, data_holder_ptr&,
                                           const routing_parameters&) { throw std::runtime_error("stop"); }, "thrower"),
        snowballs->RegisterHandler("*", appending(order, "root"), "root")};
    std::exception_ptr seen;
    // A count this test cannot produce, so the 0 checked at the end proves that the monitor was
    // called.
    size_t called = 99;
    const auto monitor = snowballs->RegisterMonitor(
        [&](const std::string&, const data_ptr&, const data_ptr&, const data_ptr&, const routing_parameters&,
            const monitor::snowball_handling_info_3& info, std::exception_ptr failure) {
            seen = failure;
            called = info.called_handlers.size();
        });
    data_holder_ptr first;
    data_holder_ptr second;
    EXPECT_THROW(snowballs->RaiseSnowball("f", nullptr, first, second, {}), std::runtime_error);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(seen);
    // A handler that throws is not counted among the called ones. The monitor learns of it through
    // the exception.
    EXPECT_EQ(called, 0u);
}

TEST(SnowballRouting, MonitorIsCalledOnceWithOneRecordPerHandler) {
    const auto snowballs = std::make_shared<impl::SnowballRoutingImpl>();
    std::vector<std::string> order;
    const cookies kept = {snowballs->RegisterHandler("m.n", appending(order, "exact"), "exact"),
                          snowballs->RegisterHandler("m.*", appending(order, "below"), "below m")};
    // Keeps each call's record, so a monitor called once per handler would show up as two entries.
    std::vector<monitor::snowball_handling_info_3> records;
    routing_parameters seen;
    const auto monitor = snowballs->RegisterMonitor(
        [&](const std::string&, const data_ptr&, const data_ptr&, const data_ptr&, const routing_parameters& params,
            const monitor::snowball_handling_info_3& info, std::exception_ptr) {
            records.push_back(info);
            seen = params;
        });
    data_holder_ptr first;
    data_holder_ptr second;
    snowballs->RaiseSnowball("m.n", nullptr, first, second, {});
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].called_handlers.size(), 2u);
    // "m.n" has two nodes, hence level 2. The records stand in the order of the calls, the exact
    // handler before the wildcard.
    EXPECT_EQ(records[0].called_handlers[0].level, 2);
    EXPECT_EQ(records[0].called_handlers[1].description, "below m");
    // The caller passed no parameters, so the id was added before the monitor was called.
    EXPECT_TRUE(seen.contains(param_names::monitoring_message_id));
    // The list follows the tree and not the calls: "m.*" is listed before "m.n" but called after
    // it.
    EXPECT_EQ(snowballs->ListHandlers(),
              (std::vector<std::pair<std::string, std::string>>{{"m.*", "below m"}, {"m.n", "exact"}}));
}

} // namespace
} // namespace zel::event_routing
