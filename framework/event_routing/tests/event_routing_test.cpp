// Event raising and delivery: one delivery per handler, queues, synchronous raises,
// cumulative events, unregistration against running handlers, monitors.
#include "framework/event_routing/event_routing_impl.h"
#include "framework/event_routing/tests/routing_test_support.h"
#include "framework/serialization/concrete_data.h"
#include "framework/serialization/data_factory.h"
#include "framework/tasks/tests/task_hang_bound.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace zel::event_routing {
namespace {

using test::gate;
using test::recorder;

// A wait time of -1 makes RaiseEvent return only after the handlers it reached have finished.
// Tests that raise with these parameters can therefore read their recorders right after the raise,
// with no gate in between. A value of 0 returns without waiting.
const routing_parameters synchronous{{param_names::synchronous, {-1, ""}}};

std::shared_ptr<impl::EventRoutingImpl> new_routing() {
    return std::make_shared<impl::EventRoutingImpl>();
}

TEST(EventRaising, HandlerGetsPathDataAndParameters) {
    const auto routing = new_routing();
    recorder calls;
    // The cookie keeps the handler registered, and releasing it unregisters the handler, so it has
    // to stay in a variable until the delivery has come.
    const auto cookie = routing->RegisterHandler(nullptr, "a.b", calls.handler(), "d");
    const auto data = serialization::make_string_data("payload");
    // Without the synchronous parameter the delivery may come after RaiseEvent has returned, so
    // the test has to wait for the recorder.
    routing->RaiseEvent("a.b", data, {{"x", {3, "t"}}}, nullptr);
    ASSERT_TRUE(calls.all_arrived.wait(5000));
    EXPECT_EQ(calls.calls(), std::vector<std::string>{"a.b"});
    EXPECT_EQ(calls.last_data(), data);
    // The whole map is compared, which also shows that nothing is added to the parameters while no
    // monitor is registered.
    EXPECT_EQ(calls.last_params(), (routing_parameters{{"x", {3, "t"}}}));
}

TEST(EventRaising, OneDeliveryPerHandlerWithTheMatchingPiecesJoined) {
    const auto routing = new_routing();
    recorder exact;
    recorder any;
    const auto c1 = routing->RegisterHandler(nullptr, "a", exact.handler(), "exact");
    const auto c2 = routing->RegisterHandler(nullptr, "*", any.handler(), "any");
    // The semicolon separates pieces that are matched one by one, and a handler gets its matching
    // pieces joined again in one call. In "a;a" both pieces match "a", which gives one call with
    // "a;a". In "a;b" the exact handler gets "a" while "*" gets "a;b".
    routing->RaiseEvent("a;a", nullptr, synchronous, nullptr);
    routing->RaiseEvent("a;b", nullptr, synchronous, nullptr);
    EXPECT_EQ(exact.calls(), (std::vector<std::string>{"a;a", "a"}));
    EXPECT_EQ(any.calls(), (std::vector<std::string>{"a;a", "a;b"}));
}

// Neither path holds a non-empty piece, so even "*" has nothing to match. The raise is still
// reported to monitors, with its path unchanged and an empty handler list.
TEST(EventRaising, EmptyPathsReachNobodyButAreMonitored) {
    const auto routing = new_routing();
    recorder any;
    const auto cookie = routing->RegisterHandler(nullptr, "*", any.handler(), "any");
    std::vector<std::string> monitored;
    const auto monitor = routing->RegisterMonitor(
        [&](const std::string& path, const data_ptr&, const routing_parameters&, const monitor::event_handling_info_2& info) {
            EXPECT_TRUE(info.handlers.empty());
            monitored.push_back(path);
        });
    routing->RaiseEvent("", nullptr, synchronous, nullptr);
    routing->RaiseEvent(";", nullptr, synchronous, nullptr);
    EXPECT_TRUE(any.calls().empty());
    EXPECT_EQ(monitored, (std::vector<std::string>{"", ";"}));
}

// Registrations are not merged, even when path, handler and description are equal: two cookies
// mean two calls for one raise.
TEST(EventRaising, TwoRegistrationsOfOneHandlerAreTwoDeliveries) {
    const auto routing = new_routing();
    recorder calls(2);
    const auto c1 = routing->RegisterHandler(nullptr, "p", calls.handler(), "d");
    const auto c2 = routing->RegisterHandler(nullptr, "p", calls.handler(), "d");
    routing->RaiseEvent("p", nullptr, synchronous, nullptr);
    EXPECT_EQ(calls.calls().size(), 2u);
}

// Deliveries through one task queue run one after another in the order of the raises. The handler
// can therefore fill seen without a lock, and the test reads it after done has opened.
TEST(EventRaising, QueuedHandlerGetsAThousandRaisesInOrder) {
    const auto routing = new_routing();
    const int raises = 1000;
    std::vector<int> seen;
    gate done;
    const auto queue = routing->CreateTaskQueue();
    const auto cookie = routing->RegisterHandler(
        queue, "n", [&](const std::string&, const data_ptr&, const routing_parameters& params) {
            seen.push_back(static_cast<int>(params.at("i").number));  // never two at a time
            // The gate opens on the thousandth call, when seen has the indexes 0 to 999, so the
            // loop below stays in range. The value at index i must be i, so two swapped deliveries
            // would fail the test.
            if (seen.size() == raises) {
                done.open();
            }
        }, "ordered");
    for (int i = 0; i < raises; ++i) {
        routing->RaiseEvent("n", nullptr, {{"i", {i, ""}}}, nullptr);
    }
    ASSERT_TRUE(done.wait(30000));
    for (int i = 0; i < raises; ++i) {
        ASSERT_EQ(seen[i], i);
    }
}

// No queue orders these deliveries, so the test checks how many arrived and not in which sequence.
TEST(EventRaising, HandlerWithoutQueueGetsEveryRaise) {
    const auto routing = new_routing();
    const int raises = 1000;
    recorder calls(raises);
    const auto cookie = routing->RegisterHandler(nullptr, "n", calls.handler(), "free");
    for (int i = 0; i < raises; ++i) {
        routing->RaiseEvent("n", nullptr, {}, nullptr);
    }
    ASSERT_TRUE(calls.all_arrived.wait(30000));
    // Nothing is delivered after Close, so the count read next is final and a surplus delivery
    // cannot slip in behind the check.
    ASSERT_TRUE(routing->Close());
    EXPECT_EQ(calls.calls().size(), static_cast<size_t>(raises));
}

// Covers two values of the wait parameter: 0 on the first routing object and -1 on the second. The
// handlers block on gates, so the flags show whether the raise waited and no time has to be
// measured.
TEST(EventRaising, SynchronousRaiseWaitsOrNotAndBypassesTheQueue) {
    const auto routing = new_routing();
    gate release;
    gate entered;
    std::atomic<bool> left{false};
    std::atomic<DWORD> handler_thread{0};
    const auto queue = routing->CreateTaskQueue();
    // The handler holds the gates and flags by reference. The cookie is declared after them and so
    // is destroyed before them, and releasing it waits for a running call, which keeps that call
    // from outliving what it uses.
    const auto cookie = routing->RegisterHandler(
        queue, "s", [&](const std::string&, const data_ptr&, const routing_parameters&) {
            handler_thread = GetCurrentThreadId();
            entered.open();
            release.wait(10000);
            left = true;
        }, "slow");

    // 0 ms: returns while the handler still waits; a raise that waited would return only after
    // the handler gave up waiting.
    routing->RaiseEvent("s", nullptr, {{param_names::synchronous, {0, ""}}}, nullptr);
    EXPECT_FALSE(left);
    ASSERT_TRUE(entered.wait(5000));
    release.open();
    ASSERT_TRUE(routing->Close());  // lets the first delivery end

    // A closed routing object delivers nothing more, so the waiting case needs a new one.
    const auto second = new_routing();
    gate finished;
    std::atomic<bool> returned{false};
    const auto cookie2 = second->RegisterHandler(
        second->CreateTaskQueue(), "s", [&](const std::string&, const data_ptr&, const routing_parameters&) {
            handler_thread = GetCurrentThreadId();
            finished.wait(10000);
        }, "slow");
    // This raise blocks until the handler ends, and the handler ends when finished opens. It needs
    // its own thread, because the test thread has to open that gate.
    std::thread raiser([&] {
        second->RaiseEvent("s", nullptr, synchronous, nullptr);
        returned = true;
    });
    // Nobody opens finished before the call below, so this is a pause of 200 ms in which a raise
    // that failed to wait would have set returned.
    EXPECT_TRUE(finished.still_unset_after(200));
    EXPECT_FALSE(returned);
    finished.open();
    raiser.join();
    EXPECT_TRUE(returned);
    EXPECT_NE(handler_thread.load(), GetCurrentThreadId());
}

// Raises of one path within the delay are folded into a single delivery. It carries the data and
// parameters of the last raise plus a count of the raises: after i = 1 to 10 the handler sees "i"
// as 10, the text "10" and a count of 10.
TEST(EventRaising, TenCumulativeRaisesGiveOneDeliveryWithTheCount) {
    const auto routing = new_routing();
    recorder calls;
    const auto cookie = routing->RegisterHandler(nullptr, "c", calls.handler(), "folded");
    std::vector<data_ptr> payloads;
    for (int i = 1; i <= 10; ++i) {
        payloads.push_back(serialization::make_string_data(std::to_string(i)));
    }
    // The ten raises must fall within the delay, however slow the machine.
    const tasklib::duration delay = test_support::hang_bound(tasklib::duration::from_milliseconds(500));
    for (int i = 1; i <= 10; ++i) {
        routing->RaiseCumulativeEvent(delay, "c", payloads[i - 1], {{"i", {i, ""}}}, nullptr);
    }
    ASSERT_TRUE(calls.all_arrived.wait(5000));
    const routing_parameters params = calls.last_params();
    EXPECT_EQ(params.at(param_names::cumulative_event_count), (routing_parameter_value{10, ""}));
    EXPECT_EQ(params.at("i").number, 10);
    const auto* text = dynamic_cast<const serialization::string_data_t*>(calls.last_data()->Data());
    EXPECT_EQ(text->Value(), "10");

    // A raise after the delivery starts a new cycle.
    recorder next;
    // The first handler is still registered and gets this delivery too, so the new cycle is
    // checked on a recorder of its own.
    const auto cookie2 = routing->RegisterHandler(nullptr, "c", next.handler(), "second");
    routing->RaiseCumulativeEvent(tasklib::duration::from_milliseconds(50), "c", nullptr, {}, nullptr);
    ASSERT_TRUE(next.all_arrived.wait(5000));
    // A count of 1, not 11, shows that the first delivery ended the old cycle and its count was
    // not carried over.
    EXPECT_EQ(next.last_params().at(param_names::cumulative_event_count).number, 1);
    EXPECT_EQ(next.calls().size(), 1u);
}

// Releasing a cookie blocks while a call of its handler is running. Once the release has returned,
// the owner may destroy whatever the handler refers to.
TEST(EventUnregistration, WaitsForTheRunningCallThenNeverCallsAgain) {
    const auto routing = new_routing();
    gate entered;
    gate release;
    std::atomic<int> calls{0};
    auto cookie = routing->RegisterHandler(
        nullptr, "u", [&](const std::string&, const data_ptr&, const routing_parameters&) {
            ++calls;
            entered.open();
            release.wait(10000);
        }, "blocking");
    routing->RaiseEvent("u", nullptr, {}, nullptr);
    ASSERT_TRUE(entered.wait(5000));

    gate unregistered;
    // The release runs on its own thread because it blocks until the handler ends, and the test
    // thread has to open the gate that lets the handler end.
    std::thread releaser([&] {
        cookie.reset();
        unregistered.open();
    });
    EXPECT_TRUE(unregistered.still_unset_after(200));
    release.open();
    EXPECT_TRUE(unregistered.wait(1000));
    releaser.join();
    // The raise is synchronous so that a handler called by mistake would have been counted before
    // the check.
    routing->RaiseEvent("u", nullptr, synchronous, nullptr);
    EXPECT_EQ(calls.load(), 1);
}

// Releasing a cookie normally waits for the running call. Here the release comes from inside that
// call, so waiting would mean waiting for itself forever.
TEST(EventUnregistration, HandlerMayReleaseItsOwnCookie) {
    const auto routing = new_routing();
    std::shared_ptr<tasklib::keep_registered> cookie;
    std::atomic<int> calls{0};
    gate done;
    // The handler refers to the variable assigned here. The raise comes after the assignment, so
    // the handler finds the cookie set when it resets it.
    cookie = routing->RegisterHandler(
        nullptr, "self", [&](const std::string&, const data_ptr&, const routing_parameters&) {
            ++calls;
            cookie.reset();  // returns at once
            done.open();
        }, "self-releasing");
    routing->RaiseEvent("self", nullptr, {}, nullptr);
    ASSERT_TRUE(done.wait(5000));
    routing->RaiseEvent("self", nullptr, synchronous, nullptr);
    EXPECT_EQ(calls.load(), 1);
}

// The first handler holds the shared queue, so the second delivery is matched and queued but has
// not started when its cookie goes. Being matched is not enough: the registration must still exist
// when the delivery's turn comes.
TEST(EventUnregistration, HandlerReleasedBeforeItsQueuedDeliveryRunsIsNotCalled) {
    const auto routing = new_routing();
    const auto queue = routing->CreateTaskQueue();
    gate entered;
    gate release;
    recorder later;
    recorder last;
    const auto blocking = routing->RegisterHandler(
        queue, "first", [&](const std::string&, const data_ptr&, const routing_parameters&) {
            entered.open();
            release.wait(10000);
        }, "blocking");
    auto dropped = routing->RegisterHandler(queue, "second", later.handler(), "dropped");
    // This handler shares the queue and is raised last. When its call arrives, the turn of the
    // dropped delivery has passed, so an empty recorder is a final result and not merely an early
    // look.
    const auto closing = routing->RegisterHandler(queue, "third", last.handler(), "last");
    routing->RaiseEvent("first", nullptr, {}, nullptr);
    ASSERT_TRUE(entered.wait(5000));
    routing->RaiseEvent("second", nullptr, {}, nullptr);  // matched, waits behind the first
    routing->RaiseEvent("third", nullptr, {}, nullptr);
    // The reset must come before release opens, or the dropped handler could run first. It does
    // not block, as no call of this handler is running.
    dropped.reset();
    release.open();
    ASSERT_TRUE(last.all_arrived.wait(5000));
    EXPECT_TRUE(later.calls().empty());
}

TEST(EventRaising, AfterCloseNothingIsDelivered) {
    const auto routing = new_routing();
    recorder calls;
    const auto cookie = routing->RegisterHandler(nullptr, "z", calls.handler(), "d");
    // The monitor sees every raise, also one whose deliveries are all cancelled.
    std::atomic<int> raises{0};
    const auto monitor = routing->RegisterMonitor(
        [&](const std::string&, const data_ptr&, const routing_parameters&, const monitor::event_handling_info_2& info) {
            // A record without a handler stands for the raise itself, while records of single
            // handler calls name their handler. Counting the former gives one per raise.
            if (!info.handler) {
                ++raises;
            }
        });
    ASSERT_TRUE(routing->Close());
    routing->RaiseEvent("z", nullptr, synchronous, nullptr);
    EXPECT_TRUE(calls.calls().empty());
    EXPECT_EQ(raises.load(), 1);

    routing->RaiseCumulativeEvent(tasklib::duration::from_milliseconds(1), "z", nullptr, {}, nullptr);
    // A cumulative raise on an open object that falls due well after it: once that one has been
    // delivered, the closed object's would have been raised long before.
    const auto open = new_routing();
    recorder later;
    const auto open_cookie = open->RegisterHandler(nullptr, "z", later.handler(), "d");
    open->RaiseCumulativeEvent(tasklib::duration::from_milliseconds(50), "z", nullptr, {}, nullptr);
    ASSERT_TRUE(later.all_arrived.wait(5000));
    EXPECT_TRUE(calls.calls().empty());
    // The count is still 1, so the cumulative raise made after Close was not even reported to the
    // monitor, unlike the direct raise above.
    EXPECT_EQ(raises.load(), 1);
}

// A task queue that holds its producer in add until let go and counts the runners that came.
class held_queue final : public tasklib::task_queue_ifc {
public:
    // Runs on the raising thread and keeps the raise inside the queue until release opens. The
    // task is not stored, as the test counts the runners that come and not the tasks.
    bool add(const std::shared_ptr<tasklib::task_ifc>&) override {
        entered.open();
        release.wait(30000);
        return true;
    }
    void run_all_stored_tasks(tasklib::task_processor_ifc&) override { ++runs; }

    gate entered;
    gate release;
    std::atomic<int> runs{0};
};

// The order is what matters: the raise enters add, Close runs, and then add returns. If release
// opened before Close, the runner could start normally and runs would be 1.
TEST(EventRaising, QueueRunnerCancelledBeforeItStartsRunsNothing) {
    const auto routing = new_routing();
    const auto queue = std::make_shared<held_queue>();
    recorder calls;
    const auto cookie = routing->RegisterHandler(queue, "q", calls.handler(), "queued");
    // The raise makes the queue's runner only after Close: the runner is cancelled as it is
    // attached, which runs it at once on the raising thread.
    std::thread raiser([&] { routing->RaiseEvent("q", nullptr, {}, nullptr); });
    // An expectation that lets the test go on is used while the raiser is running. Returning early
    // would destroy a joinable std::thread, which ends the process.
    EXPECT_TRUE(queue->entered.wait(30000));
    EXPECT_TRUE(routing->Close());
    queue->release.open();
    raiser.join();
    EXPECT_EQ(queue->runs.load(), 0);
    EXPECT_TRUE(calls.calls().empty());
}

// The raise is synchronous, so it waits for both handlers and an exception passed on to the raiser
// would surface in this call. The second handler on the same path must still get its delivery.
TEST(EventRaising, HandlerFailureDoesNotReachTheRaiserOrOtherHandlers) {
    const auto routing = new_routing();
    recorder calls;
    const auto failing = routing->RegisterHandler(
        nullptr, "f", [](const std::string&, const data_ptr&, const routing_parameters&) {
            throw std::runtime_error("handler failed");
        }, "failing");
    const auto fine = routing->RegisterHandler(nullptr, "f", calls.handler(), "fine");
    EXPECT_NO_THROW(routing->RaiseEvent("f", nullptr, synchronous, nullptr));
    EXPECT_EQ(calls.calls().size(), 1u);
}

// Three handlers match one raise, so the monitor is called four times: once for every handler call
// and once for the raise. The raise's record comes last, after the synchronous wait.
TEST(EventMonitors, OneRaiseRecordAndOneRecordPerHandlerCall) {
    const auto routing = new_routing();
    recorder calls(3);
    const auto c1 = routing->RegisterHandler(nullptr, "m.n", calls.handler(), "exact");
    const auto c2 = routing->RegisterHandler(nullptr, "m.*", calls.handler(), "below m");
    const auto c3 = routing->RegisterHandler(nullptr, "*", calls.handler(), "all");
    // Handler calls may be reported from several threads at once, so the lock guards both vectors.
    // After the synchronous raise has returned, the test reads them without it.
    std::mutex lock;
    std::vector<monitor::event_handling_info_2> records;
    std::vector<routing_parameters> seen_params;
    const auto monitor = routing->RegisterMonitor(
        [&](const std::string&, const data_ptr&, const routing_parameters& params, const monitor::event_handling_info_2& info) {
            const std::lock_guard guard(lock);
            records.push_back(info);
            seen_params.push_back(params);
        });
    routing->RaiseEvent("m.n", nullptr, synchronous, nullptr);
    ASSERT_EQ(records.size(), 4u);
    const monitor::event_handling_info_2& raise = records.back();
    EXPECT_FALSE(raise.handler.has_value());
    // The level is the number of path parts matched before the wildcard: "m.n" gives 2, "m.*"
    // gives 1 and "*" gives 0. The list runs from the most specific handler to the least.
    const std::vector<monitor::handler_level> expected = {{2, "exact"}, {1, "below m"}, {0, "all"}};
    EXPECT_EQ(raise.handlers, expected);
    EXPECT_FALSE(std::isnan(raise.wall_seconds));
    for (size_t i = 0; i < 3; ++i) {
        // A handler call's record names its handler and leaves the other two lists empty. A
        // monitor finds the full handler list in the raise's record.
        EXPECT_TRUE(records[i].handler.has_value());
        EXPECT_TRUE(records[i].handlers.empty());
        EXPECT_TRUE(records[i].parameters.empty());
    }
    EXPECT_TRUE(seen_params.back().contains(param_names::monitoring_message_id));
    EXPECT_EQ(seen_params.back().at(param_names::monitoring_message_pid).number,
              static_cast<int64_t>(GetCurrentProcessId()));
    // The handlers get the added id as well, not just the monitors.
    EXPECT_TRUE(calls.last_params().contains(param_names::monitoring_message_id));
}

TEST(EventMonitors, IdsAreAddedOnlyWithMonitorsAndNeverReplaced) {
    const auto routing = new_routing();
    recorder calls(2);
    const auto cookie = routing->RegisterHandler(nullptr, "i", calls.handler(), "d");
    routing->RaiseEvent("i", nullptr, synchronous, nullptr);
    EXPECT_FALSE(calls.last_params().contains(param_names::monitoring_message_id));

    const auto monitor = routing->RegisterMonitor(
        [](const std::string&, const data_ptr&, const routing_parameters&, const monitor::event_handling_info_2&) {});
    routing_parameters given = synchronous;
    // The raiser supplies its own id of 77. The comparison covers the whole map, so the id must
    // stay 77 and no process id may be added beside it.
    given[param_names::monitoring_message_id] = {77, ""};
    routing->RaiseEvent("i", nullptr, given, nullptr);
    EXPECT_EQ(calls.last_params(), given);
}

TEST(EventMonitors, FailingMonitorDisturbsNeitherRaiseNorDelivery) {
    const auto routing = new_routing();
    recorder calls;
    const auto cookie = routing->RegisterHandler(nullptr, "t", calls.handler(), "d");
    // This monitor throws on every call, both for the handler call and for the raise. Neither
    // exception may reach the raiser or cost the handler its delivery.
    const auto monitor = routing->RegisterMonitor(
        [](const std::string&, const data_ptr&, const routing_parameters&, const monitor::event_handling_info_2&) {
            throw exceptions::error("monitor failed");
        });
    EXPECT_NO_THROW(routing->RaiseEvent("t", nullptr, synchronous, nullptr));
    EXPECT_EQ(calls.calls().size(), 1u);
}

// Registering from inside a handler must not block on the raise in progress. That raise has
// already chosen its handlers, so the new one gets its first call from the second raise.
TEST(EventRaising, HandlerMayRegisterAnotherHandler) {
    const auto routing = new_routing();
    recorder added;
    std::shared_ptr<tasklib::keep_registered> added_cookie;
    const auto cookie = routing->RegisterHandler(
        nullptr, "grow", [&](const std::string&, const data_ptr&, const routing_parameters&) {
            // The second raise calls this handler again. Without the check it would register once
            // more and release the first registration by overwriting its cookie.
            if (!added_cookie) {
                added_cookie = routing->RegisterHandler(nullptr, "grow", added.handler(), "added");
            }
        }, "registering");
    routing->RaiseEvent("grow", nullptr, synchronous, nullptr);
    EXPECT_TRUE(added.calls().empty());
    routing->RaiseEvent("grow", nullptr, synchronous, nullptr);
    EXPECT_EQ(added.calls(), std::vector<std::string>{"grow"});
    added_cookie.reset();
}

// As with handlers, a release from inside the monitor's own call must not wait for that call. The
// second raise then finds no monitor, so the count stays at 1.
TEST(EventMonitors, MonitorMayRemoveItselfDuringACall) {
    const auto routing = new_routing();
    std::shared_ptr<tasklib::keep_registered> cookie;
    int calls = 0;
    cookie = routing->RegisterMonitor(
        [&](const std::string&, const data_ptr&, const routing_parameters&, const monitor::event_handling_info_2&) {
            ++calls;
            cookie.reset();
        });
    routing->RaiseEvent("x", nullptr, {}, nullptr);
    routing->RaiseEvent("x", nullptr, {}, nullptr);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace zel::event_routing
