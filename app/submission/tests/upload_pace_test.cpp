// The allowance for a body's last bytes still on their way after its last write (upload_pace.h),
// against a model of the way: writes of 16 KiB that return once the system's buffers have room,
// and no sooner than the writer can make them (a slow machine encrypts each chunk for a while),
// buffers that drain at the link's rate, and a service that answers once the whole body came.
#include "app/submission/upload_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

using zel::app::upload_pace;
using std::chrono::milliseconds;

struct way {
    double rate;       // bytes a second the link carries
    uint64_t buffers;  // bytes the buffers on the way hold (the socket's, a relay's)
    bool bursts;       // the writer wakes only once a third of the buffers is free (Linux does so)
    double writer = 0; // bytes a second the writer makes at most (0: no limit)
};

struct upload {
    uint32_t allowance_ms;
    double drain_s; // from the last write until the last byte arrives
};

upload model(const way& w, uint64_t size) {
    constexpr uint64_t chunk = 16 * 1024;
    const upload_pace::clock::time_point start{};
    upload_pace pace(start);
    double at = 0;
    for (uint64_t written = chunk; written < size + chunk; written += chunk) {
        const uint64_t total = std::min(written, size);
        // A write returns once the link has carried all but what the buffers hold.
        const uint64_t room = w.bursts && total > w.buffers ? w.buffers * 2 / 3 : w.buffers;
        const double made = w.writer > 0 ? at + static_cast<double>(chunk) / w.writer : at;
        at = std::max(made, total > room ? (total - room) / w.rate : 0.0);
        pace.wrote(total, start + milliseconds(static_cast<int64_t>(at * 1000)));
    }
    return {pace.in_flight_ms(), size / w.rate - at};
}

// The answer's first byte may come up to the time-out (30 s) after the allowance: the drain must
// end within it, with a second to spare for the service's answer. Swept over links from a weak
// uplink's 20 KB/s to 800 KB/s, packages from 300 KB to 30 MB, buffers from 1 to 6 MiB, and
// writers from a fast machine's to a slow one's that makes 50 KB/s.
TEST(UploadPace, AllowanceCoversTheDrainAcrossTheBand) {
    const double rates[] = {20e3, 30e3, 40e3, 60e3, 100e3, 200e3, 400e3, 800e3};
    const uint64_t sizes[] = {300000, 1000000, 3000000, 5300000, 10000000, 30000000};
    const uint64_t buffers[] = {1 << 20, 2900000, 4 << 20, 6 << 20};
    const double writers[] = {0, 2e6, 150e3, 50e3};
    for (const double rate : rates) {
        for (const uint64_t size : sizes) {
            for (const uint64_t held : buffers) {
                for (const bool bursts : {false, true}) {
                    for (const double writer : writers) {
                        const upload u = model({rate, held, bursts, writer}, size);
                        EXPECT_GE(u.allowance_ms / 1000.0 + 30, u.drain_s + 1)
                            << rate << " B/s, " << size << " bytes, buffers " << held << (bursts ? ", bursts" : "")
                            << ", writer " << writer << " B/s";
                    }
                }
            }
        }
    }
}

// A slow machine writes a package that fits into the buffers at 150 KB/s, over a 24 KiB/s uplink:
// the writes end long after 2 s, at six times the link's rate, and a minute of the body is still
// on its way. All of it is allowed for, at the slowest rate.
TEST(UploadPace, ASlowWriterOverASlowLinkIsAllowedTheWholeBody) {
    const upload u = model({24 * 1024, 4 << 20, false, 150e3}, 2000000);
    EXPECT_GT(u.drain_s, 60);
    EXPECT_EQ(u.allowance_ms, 2000000u * 1000 / upload_pace::slowest_rate);
}

// A large body over a fast link leaves little to wait for: the buffers' most at the rate the rest
// surely went; a package the buffers took whole is allowed what it needs at the slowest rate
// (16 KiB/s).
TEST(UploadPace, AllowanceFollowsTheRateTheLinkSurelyHad) {
    const upload fast = model({5e6, 4 << 20, false}, 30000000);
    EXPECT_LE(fast.allowance_ms, 3000u);
    const upload swallowed = model({5e6, 4 << 20, false}, 1000000);
    EXPECT_EQ(swallowed.allowance_ms, 1000000u * 1000 / upload_pace::slowest_rate);
    // A link below the slowest rate allowed for: the body, at that rate.
    const upload slow = model({1000, 6 << 20, false}, 7 << 20);
    EXPECT_EQ(slow.allowance_ms, (uint64_t{7} << 20) * 1000 / upload_pace::slowest_rate);
    // At most 8 MiB are taken to be on the way.
    const upload held = model({1000, 12 << 20, false}, 13 << 20);
    EXPECT_EQ(held.allowance_ms, 512000u);
}

TEST(UploadPace, NothingWrittenNeedsNoAllowance) {
    EXPECT_EQ(upload_pace().in_flight_ms(), 0u);
}

} // namespace
