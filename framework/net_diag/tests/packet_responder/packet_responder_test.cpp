// Packet-responder tests run against the stand-in service: the outcome of each kind of
// exchange, tests that are missing or downloaded on demand, stops, and a destruction that does
// not wait for a held download, nor for one that no cancellation reaches.
#include "framework/net_diag/packet_responder/packet_responder.h"

#include "framework/core/handles/socket_handles.h"
#include "framework/net_diag/tests/packet_responder/responder_standin.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace zel::net_diag;
using namespace zel::net_diag::test_support;

const std::wstring startup_context = L"network-diagnostics";

packet_responder_result run(packet_responder& responder, const std::wstring& context, const std::wstring& id) {
    test_stopper stopper;
    packet_responder_result result{-1, L"not run"};
    responder.run_test(result, context, id, stopper);
    return result;
}

// A unique context name, so that a repeated run starts with a context never downloaded.
std::wstring unique_context(const wchar_t* prefix) {
    static std::atomic<int> next{0};
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++next);
}

// Stops the stopper from another thread once the stand-in saw the event once more.
class stop_on_event {
public:
    stop_on_event(const char* event, test_stopper& stopper)
        : thread_([event, &stopper, count = event_count(event)] {
              if (await_event(event, count + 1)) {
                  stopper.stop();
              }
          }) {}
    ~stop_on_event() { thread_.join(); }

private:
    std::thread thread_;
};

class PacketResponder : public testing::Test {
protected:
    static void SetUpTestSuite() { responder_ = std::make_unique<packet_responder>(responder_host); }
    static void TearDownTestSuite() { responder_.reset(); }
    void SetUp() override { ASSERT_TRUE(responder_standin_running()) << "run through tools/packet_responder"; }

    static inline zel::win::winsock_session winsock_;
    static inline std::unique_ptr<packet_responder> responder_;
};

struct exchange_case {
    const wchar_t* id;
    int32_t code;
    const wchar_t* message;
};

class PacketResponderExchange : public PacketResponder, public testing::WithParamInterface<exchange_case> {};

TEST_P(PacketResponderExchange, EndsWithItsResult) {
    const packet_responder_result result = run(*responder_, startup_context, GetParam().id);
    EXPECT_EQ(result.code, GetParam().code);
    EXPECT_EQ(result.message, GetParam().message);
}

constexpr const wchar_t* receive_failed = L"Failed to receive data from packet responder";

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketResponderExchange,
    testing::Values(
        // Two exchanges; the echo of "a" and "bc" is read as "ab" and "c".
        exchange_case{L"tcp-echo", 0, L""}, exchange_case{L"udp-echo", 0, L""},
        exchange_case{L"two-endpoints", 0, L""},
        exchange_case{L"mismatch", 13, L"Packet responder returned unexpected content"},
        exchange_case{L"closed", 1236, L"Connection to packet-responder has been closed."},
        exchange_case{L"silence", 1460, L"Communication with packet-responder timed out."},
        exchange_case{L"split", 0, L""},                  // one expected chunk in one-byte segments
        exchange_case{L"udp-long", 10040, receive_failed}, // WSAEMSGSIZE: the reply is longer
        exchange_case{L"empty-chunk", 0, L""},            // an empty chunk is there at once
        exchange_case{L"no-endpoints", 0, L""}, exchange_case{L"no-exchanges", 0, L""},
        exchange_case{L"lf-wrapped", 0, L""}, exchange_case{L"port-65543", 0, L""}, // port 7
        exchange_case{L"closed-port", 10061, L"Failed to connect on packet-responder's socket"},
        exchange_case{L"dup", 0, L""},
        exchange_case{L"missing", 1168,
                      L"Test hasn't been found in config, most likely not downloaded. "
                      L"Context: network-diagnosticsID: missing"}));

TEST_F(PacketResponder, ContextWhoseDownloadFailsHasNoTests) {
    // The "badbase64" tests expect a text that is no base64 from a server that never answers
    // and from one that answers other bytes: they must not pass.
    for (const wchar_t* context : {L"status500", L"plaintext", L"garbage", L"badbase64-silent", L"badbase64-mismatch"}) {
        const packet_responder_result result = run(*responder_, context, L"t");
        EXPECT_EQ(result.code, 1168) << context;
        EXPECT_EQ(result.message, L"Test hasn't been found in config, most likely not downloaded. Context: " +
                                      std::wstring(context) + L"ID: t");
    }
}

TEST_F(PacketResponder, ContextIsDownloadedOnDemandAndNeverReplaced) {
    const std::wstring context = unique_context(L"growing-");
    EXPECT_EQ(run(*responder_, context, L"a").code, 0);
    // The service now has "late" too; its second download is read and dropped.
    EXPECT_EQ(run(*responder_, context, L"late").code, 1168);
    const Json::Value last = last_download("127.0.0.1");
    EXPECT_EQ(last["context"].asString(), std::string(context.begin(), context.end()));
    EXPECT_EQ(last["outcome"].asString(), "answered 200");
}

TEST_F(PacketResponder, StopEndsTheWaitForADownload) {
    const int ended = event_count("hold-ended");
    {
        packet_responder responder(responder_host);
        test_stopper stopper;
        const stop_on_event stop("held", stopper);
        packet_responder_result result;
        responder.run_test(result, L"hold", L"t", stopper);
        EXPECT_EQ(result.code, 1223);
        EXPECT_EQ(result.message, L"Cancel has been requested during test execution.");
    }
    // The responder went while the service still held the download: it did not wait for it.
    ASSERT_TRUE(await_event("hold-ended", ended + 1));
    EXPECT_EQ(last_download("127.0.0.1")["outcome"].asString(), "aborted");
}

TEST_F(PacketResponder, StopEndsTheWaitForAnAnswer) {
    test_stopper stopper;
    const stop_on_event stop("silent", stopper); // the test waits up to 600 s for the answer
    packet_responder_result result;
    responder_->run_test(result, startup_context, L"silence-long", stopper);
    EXPECT_EQ(result.code, 1223);
    EXPECT_EQ(result.message, L"Cancel has been requested during test execution.");
}

TEST_F(PacketResponder, StoppedBeforeTheTestRunsNothing) {
    test_stopper stopper;
    stopper.stop();
    packet_responder_result result;
    responder_->run_test(result, startup_context, L"tcp-echo", stopper);
    EXPECT_EQ(result.code, 1223);
}

TEST_F(PacketResponder, DestructionDoesNotWaitForAHeldDownload) {
    const int held = event_count("held");
    const int ended = event_count("hold-ended");
    {
        const packet_responder responder(holding_host);
        ASSERT_TRUE(await_event("held", held + 1));
    }
    ASSERT_TRUE(await_event("hold-ended", ended + 1));
    EXPECT_EQ(last_download("127.0.0.2")["outcome"].asString(), "aborted");
}

TEST_F(PacketResponder, HostWithoutAnIpv4AddressIsNotResolved) {
    packet_responder responder(L"::1");
    const packet_responder_result result = run(responder, startup_context, L"tcp-echo");
    EXPECT_NE(result.code, 0);
    EXPECT_EQ(result.message, L"Couldn't resolve host: ::1");
}

// A download held in a call that no cancellation reaches (the DNS API under Wine has none): the
// responder goes at once all the same, and the download ends by itself later, its result dropped.
TEST(PacketResponderDestruction, DoesNotWaitForADownloadDeafToCancellation) {
    struct held_download {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        bool ended = false;
    };
    const auto held = std::make_shared<held_download>();
    const auto download = [held](const std::wstring&, const std::wstring&,
                                 const std::shared_ptr<zel::tasklib::cancellation_ifc>&) {
        std::unique_lock hold(held->lock);
        held->entered = true;
        held->changed.notify_all();
        held->changed.wait(hold, [&] { return held->released; });
        held->ended = true;
        held->changed.notify_all();
        return context_download{{1460, L"held"}, {}};
    };
    auto responder = std::make_unique<packet_responder>(L"127.0.0.1", download);
    std::unique_lock hold(held->lock);
    ASSERT_TRUE(held->changed.wait_for(hold, zel::test_support::hang_bound(std::chrono::seconds(10)),
                                       [&] { return held->entered; }));
    hold.unlock();

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        responder.reset();
        destroyed = true;
        const std::lock_guard guard(held->lock);
        held->changed.notify_all();
    });
    hold.lock();
    // Only ends a hang; a destruction that waits for the download never ends before the download
    // is released.
    EXPECT_TRUE(held->changed.wait_for(hold, zel::test_support::hang_bound(std::chrono::seconds(20)),
                                       [&] { return destroyed.load(); }));
    EXPECT_FALSE(held->ended);
    held->released = true;
    held->changed.notify_all();
    hold.unlock();
    destroyer.join();
    hold.lock();
    EXPECT_TRUE(held->changed.wait_for(hold, zel::test_support::hang_bound(std::chrono::seconds(10)),
                                       [&] { return held->ended; }));
}

} // namespace
