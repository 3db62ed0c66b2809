// Bookkeeping of registered waits and the check-word slot.

#include "framework/core/tests/anomaly_recorder.h"
#include "framework/tasks/waits/wait_registrations.h"

#include <gtest/gtest.h>

namespace zel::tasklib {
namespace {

// Feeds made-up handle values to the list of waits and reads the complaints from an anomaly
// recorder, so no real wait is needed. One test uses the list shared by the process and must leave
// it empty; the other uses lists of its own, whose destruction is what is tested. The last covers
// the slot for the check-word service.
TEST(wait_registrations, lists_handles_once_and_reports_a_reused_one) {
    const test_support::anomaly_recorder anomalies;
    wait_registrations& registrations = the_wait_registrations();
    const HANDLE a = reinterpret_cast<HANDLE>(0x1234);
    registrations.add(a);
    registrations.add(a);
    registrations.add(a);
    EXPECT_EQ(anomalies.texts(), (std::vector<std::string>{"RegisterWaitForSingleObject handle is already used"}))
        << "reported once per process";
    EXPECT_TRUE(registrations.remove(a));
    EXPECT_FALSE(registrations.remove(a)) << "listed once";
}

TEST(wait_registrations, handles_left_at_the_end_are_reported) {
    const test_support::anomaly_recorder anomalies;
    {
        // The inner block ends the list before the texts are read, since the report comes from its
        // destruction.
        wait_registrations own;
        own.add(reinterpret_cast<HANDLE>(0x10));
    }
    {
        // Emptied before its end, this list adds no text, so exactly one is expected below.
        wait_registrations clean;
        clean.add(reinterpret_cast<HANDLE>(0x20));
        clean.remove(reinterpret_cast<HANDLE>(0x20));
    }
    EXPECT_EQ(anomalies.texts(), (std::vector<std::string>{"A few RegisterWaitForSingleObject handles unregistered"}));
}

TEST(wait_unregister_slot, holds_one_service_or_none) {
    struct service : wait_check_word_service_ifc {
        void offer(const void*, size_t) override {}
        void withdraw(const void*) override {}
    };
    wait_unregister_slot& slot = the_wait_unregister_slot();
    // Holds only if tests that ran earlier in this process emptied the slot.
    EXPECT_EQ(slot.get(), nullptr) << "nothing installs one";
    const auto installed = std::make_shared<service>();
    slot.set(installed);
    EXPECT_EQ(slot.get(), installed);
    slot.set(nullptr);
    EXPECT_EQ(slot.get(), nullptr);
}

} // namespace
} // namespace zel::tasklib
