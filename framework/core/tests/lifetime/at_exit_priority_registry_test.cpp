// Hand-over of high at-exit priorities to the on-exit callbacks, observed through a private
// on-exit store behind a stand-in registration connector.
#include "framework/core/lifetime/at_exit_priority_registry.h"
#include "framework/core/lifetime/on_exit_callback_store.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zel::lifetime::impl {
namespace {

using storage::detail::on_exit_callback_store;

// What the stand-in connector registers into; null refuses like a store that does not exist.
on_exit_callback_store* connected_store = nullptr;

// A plain function pointer cannot capture the fixture, so the target store comes from the
// namespace-level pointer. Changing that pointer in mid-test decides whether later registrations
// are accepted.
storage::callback_cookie_holder_ifc* __cdecl stand_in_connector(void(__cdecl* callback)(void*), void* argument,
                                                                const void* module_address, uint32_t priority) {
    if (connected_store == nullptr) {
        return nullptr;
    }
    return storage::detail::add_to_store(*connected_store, callback, argument, module_address, priority);
}

class priority_registry : public testing::Test {
protected:
    // The pointer does not own the store, which dies with the fixture; left set, it would connect
    // the next test to a destroyed store.
    void TearDown() override { connected_store = nullptr; }

    // Both lambdas capture the fixture through this, so a registry must not outlive it; the tests
    // keep theirs as a local of the test body.
    at_exit_priority_registry make_registry() {
        return at_exit_priority_registry(
            [this](uint32_t on_exit_priority, std::function<void()> callback) {
                if (service_throws) {
                    throw std::runtime_error("connector missing");
                }
                // Recorded before the registration, so a refused attempt counts too, while one
                // that throws above leaves no entry.
                handed_over.push_back(on_exit_priority);
                return storage::register_on_exit_callback(&stand_in_connector, &__ImageBase, on_exit_priority,
                                                          std::move(callback));
            },
            [this](uint32_t minimum) { runs.push_back(minimum); });
    }

    void connect() { connected_store = store.get(); }

    std::shared_ptr<on_exit_callback_store> store = on_exit_callback_store::create();
    std::vector<uint32_t> handed_over; // every attempt, as on-exit priority
    std::vector<uint32_t> runs;        // minimum priorities the callbacks ran with
    bool service_throws = false;
};

// 200000 is the lowest priority handed over and becomes on-exit priority 0; 199999 and 10 do not
// even enter the registered list.
TEST_F(priority_registry, hands_each_high_priority_over_once_and_keeps_low_ones) {
    connect();
    at_exit_priority_registry registry = make_registry();
    for (uint32_t priority : {201000u, 10u, 201000u, 199999u, 200000u, 201000u}) {
        registry.note_registration(priority);
    }
    EXPECT_EQ(handed_over, (std::vector<uint32_t>{1000, 0})) << "priority minus 200,000; 201000 only once";
    EXPECT_EQ(store->pending_count(), 2u);
    EXPECT_EQ(registry.registered_priorities(), (std::vector<uint32_t>{201000, 200000}));
    EXPECT_TRUE(registry.pending_priorities().empty());
    EXPECT_EQ(registry.connection_count(), 2u);
}

TEST_F(priority_registry, a_refused_hand_over_stays_pending_until_a_later_registration) {
    at_exit_priority_registry registry = make_registry(); // no store yet: the connector answers null
    registry.note_registration(201000);
    registry.note_registration(200999);
    EXPECT_EQ(registry.pending_priorities(), (std::vector<uint32_t>{201000, 200999}));
    EXPECT_EQ(registry.registered_priorities(), (std::vector<uint32_t>{201000, 200999}));

    registry.note_registration(10); // still refused: the retry stops at the first failure
    EXPECT_EQ(registry.pending_priorities(), (std::vector<uint32_t>{201000, 200999}));

    connect();
    // Drops the refused attempts so far, so the next check sees the retry alone: 200999 gives 999,
    // then 201000 gives 1000.
    handed_over.clear();
    registry.note_registration(10); // a low priority retries the pending ones, last first
    EXPECT_EQ(handed_over, (std::vector<uint32_t>{999, 1000}));
    EXPECT_TRUE(registry.pending_priorities().empty());
    EXPECT_EQ(store->pending_count(), 2u);
}

TEST_F(priority_registry, a_throwing_service_counts_as_refused) {
    connect();
    service_throws = true;
    at_exit_priority_registry registry = make_registry();
    registry.note_registration(301001); // nothing escapes
    EXPECT_EQ(registry.pending_priorities(), (std::vector<uint32_t>{301001}));
    service_throws = false;
    registry.note_registration(201004); // handed over, then the pending one follows
    // 201004 - 200000 = 1004 goes first, then 301001 as 101001; the attempt that threw is absent.
    EXPECT_EQ(handed_over, (std::vector<uint32_t>{1004, 101001}));
    EXPECT_TRUE(registry.pending_priorities().empty());
}

// The four records get on-exit priorities 999, 101001, 1000 and 0. Each callback runs one priority
// and takes it off the registered list; once that list is empty, the connections are released.
TEST_F(priority_registry, callbacks_run_the_actions_highest_first_and_the_last_releases_the_connections) {
    connect();
    at_exit_priority_registry registry = make_registry();
    for (uint32_t priority : {200999u, 301001u, 201000u, 200000u}) {
        registry.note_registration(priority);
    }
    ASSERT_EQ(store->pending_count(), 4u);
    store->run();
    EXPECT_EQ(runs, (std::vector<uint32_t>{301001, 201000, 200999, 200000}));
    EXPECT_TRUE(registry.registered_priorities().empty());
    EXPECT_EQ(registry.connection_count(), 0u);
    EXPECT_EQ(store->pending_count(), 0u);
    EXPECT_EQ(store->finished_count(), 0u) << "releasing the connections removed the finished records";
}

// A callback is not tied to the priority that created it: the record made for 200999 picks the
// highest registered priority at the time it runs, here 301001.
TEST_F(priority_registry, a_callback_takes_the_highest_priority_even_when_it_was_never_handed_over) {
    connect();
    at_exit_priority_registry registry = make_registry();
    registry.note_registration(200999); // handed over
    connected_store = nullptr;
    registry.note_registration(301001); // refused: pending, but registered
    ASSERT_EQ(store->pending_count(), 1u);
    store->run();
    EXPECT_EQ(runs, (std::vector<uint32_t>{301001})) << "the one callback ran the highest priority";
    EXPECT_EQ(registry.registered_priorities(), (std::vector<uint32_t>{200999}));
    EXPECT_EQ(registry.connection_count(), 1u) << "kept until the last priority has run";
}

} // namespace
} // namespace zel::lifetime::impl
