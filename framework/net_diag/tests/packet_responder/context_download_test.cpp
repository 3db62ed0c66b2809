// The download of a context's tests from the stand-in service: what each answer of the service
// becomes, and the cancellation that lets a held download go.
#include "framework/net/curl/http_client.h" // first: libcurl brings Windows Sockets

#include "framework/net_diag/packet_responder/context_download.h"
#include "framework/net_diag/tests/packet_responder/responder_standin.h"
#include "framework/tasks/cancellation/cancellation.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace zel::net_diag;
using namespace zel::net_diag::test_support;

class ContextDownload : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing service shows up as a
    // failure and not as a skipped test.
    void SetUp() override { ASSERT_TRUE(responder_standin_running()) << "run through tools/packet_responder"; }

    // Passes a fresh cancellation that nobody triggers, so the outcome depends on the service's
    // answer alone.
    static context_download download(const std::wstring& context, const wchar_t* host = responder_host) {
        return download_context(host, context, std::make_shared<zel::tasklib::cancellation_base>());
    }
};

TEST_F(ContextDownload, TestsOfTheContextWithTheFirstOfEachId) {
    const context_download result = download(L"network-diagnostics");
    EXPECT_EQ(result.result.code, 0);
    EXPECT_EQ(result.result.message, L"");
    // Must be fatal: at() on the next line would throw for a missing id.
    ASSERT_TRUE(result.tests.contains(L"tcp-echo"));
    EXPECT_EQ(result.tests.at(L"tcp-echo").front().exchanges.size(), 2u);
    // The second "dup" would not parse: only the first was taken.
    ASSERT_TRUE(result.tests.contains(L"dup"));
    EXPECT_EQ(result.tests.at(L"dup").size(), 1u);

    // The service checks both headers (it refuses a download without them) and the body.
    const Json::Value last = last_download("127.0.0.1");
    EXPECT_EQ(last["context"].asString(), "network-diagnostics");
    EXPECT_TRUE(last["headers_ok"].asBool());
    EXPECT_TRUE(last["exact_body"].asBool());
}

struct failure_case {
    const wchar_t* context;
    int32_t code;
    const wchar_t* message;
};

// Inherits the fixture's service check and download helper, and adds the table row as the
// parameter.
class ContextDownloadFailure : public ContextDownload, public testing::WithParamInterface<failure_case> {};

TEST_P(ContextDownloadFailure, GivesItsResultAndNoTests) {
    const context_download result = download(GetParam().context);
    EXPECT_EQ(result.result.code, GetParam().code);
    EXPECT_EQ(result.result.message, GetParam().message);
    // Holds for each row, including the one with code 0, so an empty map alone does not tell a
    // failure from a context without tests.
    EXPECT_TRUE(result.tests.empty());
}

// Code 13 covers several kinds of bad content, so the message tells them apart; "array" and
// "portword" share even that.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextDownloadFailure,
    testing::Values(
        failure_case{L"status500", 1168, L"Downloading config context status500failed with status code 500"},
        failure_case{L"plaintext", 13, L"packet-responder config: endpoint array expected!"},
        failure_case{L"array", 13, L"Downloaded data are invalid"},
        failure_case{L"uppertcp", 13, L"packet-responder endpoint: invalid communication protocol!"},
        failure_case{L"portword", 13, L"Downloaded data are invalid"},
        failure_case{L"garbage", 13, L"packet-responder response: no DownloadContextResponse message!"},
        failure_case{L"badbase64-silent", 13, L"packet-responder exchange: invalid base64 data!"},
        failure_case{L"badbase64-mismatch", 13, L"packet-responder exchange: invalid base64 data!"},
        // A context the service has no tests for: a success with nothing to store.
        failure_case{L"unknown", 0, L""}));

TEST_F(ContextDownload, ResetConnectionIsAFailure) {
    const context_download result = download(L"reset");
    // Only a nonzero code and some message are required here, not an exact value as in the table.
    EXPECT_NE(result.result.code, 0);
    EXPECT_FALSE(result.result.message.empty());
}

TEST_F(ContextDownload, CancellationEndsAHeldDownload) {
    // The counts are taken before the download starts, so each wait is for one event more: with 3
    // holds so far, the canceller waits for the 4th.
    const int held = event_count("held");
    const int ended = event_count("hold-ended");
    auto cancellation = std::make_shared<zel::tasklib::cancellation_base>();
    // download_context blocks this thread, so the cancel has to come from another. It is sent only
    // once the service reports the hold, which makes it hit a request already under way.
    std::thread canceller([&] {
        if (await_event("held", held + 1)) {
            cancellation->cancel();
        }
    });
    const context_download result = download_context(holding_host, L"network-diagnostics", cancellation);
    // Joined before the assertions: a fatal one returns from the test, and destroying a thread
    // that is still joinable ends the process.
    canceller.join();
    EXPECT_NE(result.result.code, 0);
    ASSERT_TRUE(await_event("hold-ended", ended + 1));
    // Read after the hold has ended, since the outcome of this download is not settled earlier.
    EXPECT_EQ(last_download("127.0.0.2")["outcome"].asString(), "aborted");
}

} // namespace
