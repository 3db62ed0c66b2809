// The handler tree: accepted paths, listing order and which registrations a path matches.
#include "framework/event_routing/event_routing_impl.h"
#include "framework/event_routing/registration_cookie.h"
#include "framework/event_routing/tests/routing_test_support.h"

namespace zel::event_routing {
namespace {

using test::thrown_text;

const event_handler ignore = [](const std::string&, const data_ptr&, const routing_parameters&) {};

TEST(RoutingMap, WildcardOnlyAsTheWholeLastNode) {
    const auto routing = std::make_shared<impl::EventRoutingImpl>();
    // The star is refused both before the last node, as in "a.*.b", and as part of a longer node,
    // as in "a.b*".
    for (const char* refused : {"a.*.b", "a.b*", "*.a", "a.*.*", "*a"}) {
        EXPECT_EQ(thrown_text([&] { routing->RegisterHandler(nullptr, refused, ignore, "d"); }),
                  "Wildcards are not supported except '*' as a last subnode.")
            << refused;
    }
    // A refused path must leave nothing behind in the tree.
    EXPECT_TRUE(routing->ListHandlers().empty());
    // Empty nodes are accepted, both as the whole path and between two dots.
    for (const char* accepted : {"a.*", "*", "", "a..b"}) {
        EXPECT_NO_THROW(routing->RegisterHandler(nullptr, accepted, ignore, "d")) << accepted;
    }
}

TEST(RoutingMap, ListingIsDepthFirstWithWildcardsAfterExactHandlers) {
    const auto routing = std::make_shared<impl::EventRoutingImpl>();
    std::vector<std::shared_ptr<tasklib::keep_registered>> cookies;
    for (const char* path : {"b", "a.*", "a", "*", "a.b"}) {
        // A registration lasts as long as its cookie, so the cookies are kept until the list has
        // been compared.
        cookies.push_back(routing->RegisterHandler(nullptr, path, ignore, std::string("h ") + path));
    }
    // At each node the exact handler comes first, then the wildcard, then the nodes below: "a",
    // "a.*", "a.b". "*" is the root's wildcard and so precedes them all.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"*", "h *"}, {"a", "h a"}, {"a.*", "h a.*"}, {"a.b", "h a.b"}, {"b", "h b"}};
    EXPECT_EQ(routing->ListHandlers(), expected);
    cookies.clear();
    EXPECT_TRUE(routing->ListHandlers().empty());
}

TEST(RoutingMap, CookieDescriptionNamesPathAndHandler) {
    const auto routing = std::make_shared<impl::EventRoutingImpl>();
    const auto cookie = routing->RegisterHandler(nullptr, "a.b", ignore, "watcher");
    const auto* described = dynamic_cast<impl::KeepRegisteredWithDescr*>(cookie.get());
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->description(), "a.b, watcher");
}

struct match_case {
    const char* registered;
    const char* raised;
    bool matches;
};

TEST(RoutingMap, WhichRegistrationsAPathReaches) {
    // "a.*" reaches any depth below "a" but not "a" itself, an exact path matches neither its
    // parent nor its children, and case counts. An empty node inside a path matches like any
    // other, but a wholly empty path reaches nothing, not even a handler registered for it.
    const match_case cases[] = {
        {"*", "x", true},        {"*", "x.y", true},     {"a.*", "a.b", true},  {"a.*", "a.b.c", true},
        {"a.*", "a", false},     {"a.b", "a.b", true},   {"a.b", "a", false},   {"a.b", "a.b.c", false},
        {"a.b.c.*", "a.b.c", false}, {"A", "a", false},  {"a..b", "a..b", true}, {"", "", false},
    };
    for (const match_case& c : cases) {
        // A fresh tree for each case, so that no registration carries over to the next.
        const auto routing = std::make_shared<impl::EventRoutingImpl>();
        test::recorder calls;
        const auto cookie = routing->RegisterHandler(nullptr, c.registered, calls.handler(), "d");
        // The calls are counted as soon as RaiseEvent returns, so the event has to be delivered
        // synchronously.
        routing->RaiseEvent(c.raised, nullptr, {{param_names::synchronous, {-1, ""}}}, nullptr);
        EXPECT_EQ(calls.calls().size(), c.matches ? 1u : 0u) << c.registered << " <- " << c.raised;
    }
}

} // namespace
} // namespace zel::event_routing
