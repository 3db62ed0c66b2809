// registry_turns_test.cpp: the tool's own registry writes wait for the exports in progress, and
// exports wait for a write in progress; exports run together.
#include "support/collection/registry_turns.h"

#include "framework/core/handles/handle.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace zel::support_fwk {
namespace {

// Bounds that only end a test that hangs.
const DWORD hang_guard_ms = test_support::hang_bound_ms(20000);

std::atomic<HANDLE> write_waits{nullptr};

void on_write_wait() { SetEvent(write_waits.load()); }

class registry_turns_test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(waits);
        write_waits.store(waits.get());
        set_registry_write_wait_hook(&on_write_wait);
    }
    void TearDown() override {
        set_registry_write_wait_hook(nullptr);
        write_waits.store(nullptr);
    }

    win::unique_handle waits{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

TEST_F(registry_turns_test, AWriteWaitsForEveryExportInProgress) {
    std::optional<export_turn> first(std::in_place);
    std::optional<export_turn> second(std::in_place); // exports run together
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        const own_registry_write write;
        wrote = true;
    });
    ASSERT_EQ(WaitForSingleObject(waits.get(), hang_guard_ms), WAIT_OBJECT_0);
    first.reset();
    EXPECT_FALSE(wrote) << "one export is still in progress";
    second.reset();
    writer.join();
    EXPECT_TRUE(wrote);
}

TEST_F(registry_turns_test, AnExportWaitsForAWriteInProgress) {
    std::optional<own_registry_write> write(std::in_place);
    std::atomic<bool> write_over{false};
    std::atomic<bool> seen_over{false};
    std::thread exporter([&] {
        const export_turn turn;
        seen_over = write_over.load();
    });
    write_over = true;
    write.reset();
    exporter.join();
    EXPECT_TRUE(seen_over);
}

// Exports that keep coming cannot hold a waiting write back: one that comes while the write
// waits begins after it.
TEST_F(registry_turns_test, AnExportThatComesWhileAWriteWaitsBeginsAfterIt) {
    std::optional<export_turn> first(std::in_place);
    std::atomic<bool> wrote{false};
    std::atomic<bool> seen_written{false};
    std::thread writer([&] {
        const own_registry_write write;
        wrote = true;
    });
    ASSERT_EQ(WaitForSingleObject(waits.get(), hang_guard_ms), WAIT_OBJECT_0);
    std::thread later([&] {
        const export_turn turn;
        seen_written = wrote.load();
    });
    first.reset();
    writer.join();
    later.join();
    EXPECT_TRUE(seen_written);
}

TEST_F(registry_turns_test, AWriteWithoutExportsDoesNotWait) {
    { const own_registry_write write; }
    { const own_registry_write again; }
    EXPECT_EQ(WaitForSingleObject(waits.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace
} // namespace zel::support_fwk
