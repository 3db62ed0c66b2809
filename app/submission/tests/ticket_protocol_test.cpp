// The ticket message, the service addresses, and the submission against the stand-in support
// service (tools/support_service), which the script test submission_service_check starts.
// Without CASELOOM_TEST_SERVICE_PORT the cases that need the service are skipped.
#include "app/submission/service_endpoints.h"
#include "app/submission/ticket_message.h"
#include "app/submission/ticket_submission.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/text/string_conversion.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

using zel::app::ticket_pairs;

std::string bytes(std::initializer_list<unsigned char> values) {
    return std::string(values.begin(), values.end());
}

TEST(TicketMessage, AnswerAndUploadPath) {
    const zel::app::ticket_answer upload = zel::app::read_ticket_answer(bytes({0x12, 0x06, 0x08, 0x02, 0x12, 0x02, 0x0a, 0xff}));
    EXPECT_TRUE(upload.upload_wanted);
    EXPECT_EQ(zel::app::upload_path(upload.data_id), "/V1/PD/0aff");
    EXPECT_EQ(zel::app::upload_path(""), "/V1/PD/");

    EXPECT_FALSE(zel::app::read_ticket_answer("").upload_wanted);
    EXPECT_FALSE(zel::app::read_ticket_answer(bytes({0x12, 0x02, 0x08, 0x03})).upload_wanted);
    EXPECT_FALSE(zel::app::read_ticket_answer(bytes({0x12, 0x02, 0x08, 0x00})).upload_wanted);
}

TEST(TicketMessage, GarbageAnswerIsInvalidData) {
    try {
        zel::app::read_ticket_answer("<html>no</html>");
        FAIL() << "a garbled answer passed";
    } catch (const zel::exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_DATA);
    }
}

TEST(TicketMessage, RequestCarriesActionAndPairsInOrder) {
    const std::string request = zel::app::serialize_ticket_request("csSubmit", {{"email", "a@b.c"}});
    EXPECT_EQ(request, bytes({0x3a, 0x1a, 0x0a, 0x08}) + "csSubmit" + bytes({0x12, 0x0e, 0x0a, 0x05}) + "email" +
                           bytes({0x12, 0x05}) + "a@b.c");
}

TEST(ServiceEndpoints, OverrideForms) {
    const zel::app::support_service plain = zel::app::parse_support_service(L"127.0.0.1");
    EXPECT_EQ(plain.host, L"127.0.0.1");
    EXPECT_EQ(plain.port, 443);
    EXPECT_EQ(zel::app::parse_support_service(L"127.0.0.1:8443").port, 8443);
    EXPECT_EQ(zel::app::parse_support_service(L"support.example.org:65535").host, L"support.example.org");
    for (const wchar_t* bad : {L"", L":443", L"127.0.0.1:", L"127.0.0.1:0", L"127.0.0.1:65536", L"h:4x3"}) {
        EXPECT_THROW(zel::app::parse_support_service(bad), zel::exceptions::error) << bad;
    }
    EXPECT_TRUE(zel::app::is_loopback_literal(L"127.0.0.1"));
    EXPECT_TRUE(zel::app::is_loopback_literal(L"127.3.2.1"));
    for (const wchar_t* other : {L"128.0.0.1", L"localhost", L"10.0.0.1", L"127.0.0.1.example", L""}) {
        EXPECT_FALSE(zel::app::is_loopback_literal(other)) << other;
    }
}

TEST(ServiceEndpoints, CertificateSwitchOnlyForLoopback) {
    SetEnvironmentVariableW(L"CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS", L"1");
    SetEnvironmentVariableW(L"CASELOOM_SUPPORT_SERVICE", L"support.example.org:8443");
    EXPECT_FALSE(zel::app::support_service_endpoint().ignore_certificate_errors);
    SetEnvironmentVariableW(L"CASELOOM_SUPPORT_SERVICE", L"127.0.0.1:8443");
    EXPECT_TRUE(zel::app::support_service_endpoint().ignore_certificate_errors);
    SetEnvironmentVariableW(L"CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS", nullptr);
    EXPECT_FALSE(zel::app::support_service_endpoint().ignore_certificate_errors);
    SetEnvironmentVariableW(L"CASELOOM_SUPPORT_SERVICE", nullptr);
    const zel::app::support_service defaults = zel::app::support_service_endpoint();
    EXPECT_EQ(defaults.host, L"support.caseloom.example");
    EXPECT_EQ(defaults.port, 443);
}

TEST(ServiceEndpoints, TimeLimitOverridesOnlyForLoopback) {
    using limit_of = uint32_t (*)(const zel::app::support_service&);
    const std::pair<const wchar_t*, limit_of> overrides[] = {
        {L"CASELOOM_LOOPBACK_ANSWER_SECONDS", &zel::app::answer_time_limit_ms},
        {L"CASELOOM_LOOPBACK_CONNECT_SECONDS", &zel::app::connect_time_limit_ms},
    };
    const zel::app::support_service loopback = zel::app::parse_support_service(L"127.0.0.1:8443");
    const zel::app::support_service other = zel::app::parse_support_service(L"support.example.org:8443");
    for (const auto& [variable, limit] : overrides) {
        SCOPED_TRACE(zel::to_narrow(variable));
        EXPECT_EQ(limit(loopback), 60000u);
        SetEnvironmentVariableW(variable, L"8");
        EXPECT_EQ(limit(loopback), 8000u);
        EXPECT_EQ(limit(other), 60000u);
        for (const wchar_t* bad : {L"0", L"3601", L"8s", L"-1", L"00008"}) {
            SetEnvironmentVariableW(variable, bad);
            try {
                limit(loopback);
                ADD_FAILURE() << "accepted '" << zel::to_narrow(bad) << "'";
            } catch (const zel::exceptions::error& e) {
                EXPECT_EQ(e.code(), ERROR_INVALID_PARAMETER);
            }
            EXPECT_EQ(limit(other), 60000u);
        }
        SetEnvironmentVariableW(variable, nullptr);
    }
}

TEST(ServiceEndpoints, PacketResponderHostOverride) {
    SetEnvironmentVariableW(L"CASELOOM_PACKET_RESPONDER_HOST", L"127.0.0.5");
    EXPECT_EQ(zel::app::packet_responder_host(), L"127.0.0.5");
    SetEnvironmentVariableW(L"CASELOOM_PACKET_RESPONDER_HOST", nullptr);
    EXPECT_EQ(zel::app::packet_responder_host(), L"packet-responder.caseloom.example");
}

// A file in the temporary folder, removed at the end of the test.
class temp_file {
public:
    temp_file() : path_(zel::files::make_unique_temp_name(zel::files::get_temp_directory())) {}
    ~temp_file() { zel::files::delete_file(path_); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// The package body the service check compares with what the service stored.
std::string package_bytes() {
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

zel::app::https_target closed_port_target() {
    zel::app::https_target target;
    target.service = {L"127.0.0.1", 9, true};  // discard port: nothing listens
    target.timeout_ms = 2000;
    return target;
}

struct send_outcome {
    int32_t code = 0;
    std::string what;  // the failure's text, empty after a success
};

send_outcome send(const zel::app::https_target& target, const std::wstring& package, const std::wstring& ticket,
                  const ticket_pairs& pairs) {
    try {
        zel::app::send_ticket(zel::app::ticket_action, target, package, ticket, pairs);
        return {};
    } catch (const zel::exceptions::error& e) {
        return {e.code(), e.what()};
    }
}

int32_t send_code(const zel::app::https_target& target, const std::wstring& package, const std::wstring& ticket,
                  const ticket_pairs& pairs) {
    return send(target, package, ticket, pairs).code;
}

TEST(TicketSubmission, MissingPackageFailsBeforeAnyRequest) {
    temp_file missing;
    // Against a closed port a request would fail with a connection error, not with 110.
    EXPECT_EQ(send_code(closed_port_target(), missing.path(), missing.path(), {}), ERROR_OPEN_FAILED);
}

TEST(TicketSubmission, PackageAbove4GiBFailsBeforeAnyRequest) {
    temp_file large;
    {
        zel::win::ScopedFileHandle file(CreateFileW(large.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end{};
        end.QuadPart = 0x100000000LL;  // a sparse file on the Linux side: no disk space taken
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
    }
    EXPECT_EQ(send_code(closed_port_target(), large.path(), large.path(), {}), ERROR_FILE_TOO_LARGE);
}

TEST(TicketSubmission, ClosedPortIsAnError) {
    temp_file package;
    zel::files::set_file_content(package.path(), "zip", 3);
    EXPECT_NE(send_code(closed_port_target(), package.path(), package.path(), {}), 0);
}

// The stand-in's scenario is chosen by the address: "scenario-<name>@..." for the ticket post,
// "upload-<name>@..." for the package post.
// A port the service check hands over through the environment; 0 without.
uint16_t service_port(const char* name) {
    const char* port = std::getenv(name);
    return port == nullptr ? 0 : static_cast<uint16_t>(std::atoi(port));
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The tickets the service has recorded so far (tickets\NNNN.json in its state folder).
size_t tickets_recorded(const std::wstring& state) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((state + L"\\tickets\\*.json").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    size_t count = 0;
    do {
        ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

class TicketService : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("CASELOOM_TEST_SERVICE_PORT");
        const char* state = std::getenv("CASELOOM_TEST_SERVICE_STATE");
        if (port == nullptr || state == nullptr) {
            GTEST_SKIP() << "no stand-in support service (run through submission_service_check)";
        }
        // The service's folder as Wine shows it: Z: is the Unix root.
        state_ = L"Z:" + zel::to_wide(state);
        for (wchar_t& c : state_) {
            c = c == L'/' ? L'\\' : c;
        }
        target_.service = {L"127.0.0.1", static_cast<uint16_t>(std::atoi(port)), true};
        // Short, so that a case that fails does so soon, but far above a loaded machine's TLS
        // handshake: a case that holds the tool to this time-out sets it itself.
        target_.timeout_ms = zel::test_support::hang_bound_ms(1500);
        const std::string content = package_bytes();
        zel::files::set_file_content(package_.path(), content.data(), content.size());
        const std::string text = "<headers>\r\nFROM:x\r\n</headers>\r\n<body>\r\nCaseID:T-1\r\n</body>";
        zel::files::set_file_content(ticket_.path(), text.data(), text.size());
    }

    send_outcome submit_outcome(const std::string& email) {
        return send(target_, package_.path(), ticket_.path(), {{"email", email}});
    }

    int32_t submit(const std::string& email) { return submit_outcome(email).code; }

    zel::app::https_target target_;
    std::wstring state_;
    temp_file package_;
    temp_file ticket_;
};

TEST_F(TicketService, Scenarios) {
    struct row {
        const char* email;
        int32_t expected;  // -1: any failure
    };
    const row rows[] = {
        {"a@b.c", 0},                           // resolution 2: ticket and package
        {"scenario-id0aff@b.c", 0},             // uploaded to /V1/PD/0aff
        {"scenario-emptyid@b.c", 0},            // uploaded to /V1/PD/
        {"scenario-resolution0@b.c", 0},        // no upload
        {"scenario-resolution3@b.c", 0},        // unknown resolution: no upload
        {"scenario-empty@b.c", 0},              // empty answer: no upload
        {"scenario-status500@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"scenario-status201@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"scenario-status204@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"scenario-garbage@b.c", ERROR_INVALID_DATA},
        {"scenario-reset@b.c", -1},
        // A 200 whose body never comes: the headers' length tells the cut from an empty answer.
        {"scenario-cutclose@b.c", ERROR_WINHTTP_CONNECTION_ERROR},
        {"scenario-cutreset@b.c", -1},
        // WinHTTP itself fails a chunked body whose closing chunk never came (12152 under Wine).
        {"scenario-cutchunked@b.c", -1},
        {"upload-status500@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"upload-reset@b.c", -1},
        // Any certificate is accepted from the loopback service only: a redirect, which points at
        // another party, is not followed (submission_service_check: nothing reached it).
        {"scenario-redirect301@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"scenario-redirect302@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"scenario-redirect303@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"scenario-redirect307@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"scenario-redirect308@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"upload-redirect302@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"upload-redirect307@b.c", ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
    };
    for (const row& r : rows) {
        const int32_t code = submit(r.email);
        if (r.expected == -1) {
            EXPECT_NE(code, 0) << r.email;
        } else {
            EXPECT_EQ(code, r.expected) << r.email;
        }
    }
}

// WinHTTP's codes have no system text: the failure's own text is all the log can tell.
TEST_F(TicketService, FailuresSayWhatHappened) {
    const std::pair<const char*, const char*> rows[] = {
        {"scenario-status500@b.c", "the service answered 500"},
        {"upload-status500@b.c", "the service answered 500"},
        // The stand-in's answer asking for the upload: 12 bytes.
        {"scenario-cutclose@b.c", "the answer ended after 0 of 12 bytes"},
    };
    for (const auto& [email, what] : rows) {
        EXPECT_EQ(submit_outcome(email).what, what) << email;
    }
}

// An answer that is not whole in time, or too long, ends the post at its bound (12002), however
// the service sends it: one byte a second of a long body, the status line and headers so, a
// chunked body without end, or the package's answer trickled.
TEST_F(TicketService, HostileAnswersEndAtTheirBounds) {
    // The wait for each read only ends a hang: the bytes come more often. The answer's time limit
    // and its size limit are under test: what failed names the one that struck, while the service
    // goes on for minutes.
    target_.timeout_ms = zel::test_support::hang_bound_ms(30000);
    const uint32_t ample_ms = zel::test_support::hang_bound_ms(60000);
    struct row {
        const char* email;
        uint32_t time_limit_ms;
        uint32_t size_limit;
        const char* what;
    };
    const row rows[] = {
        {"scenario-trickle@b.c", 2000, 1 << 20, "the answer did not come whole within 2 s"},
        {"scenario-tricklehead@b.c", 2000, 1 << 20, "the answer did not come whole within 2 s"},
        // The package's 100,000 bytes fit into the system's buffers at once, so its answer waits
        // as long as they take at the slowest uplink allowed for (upload_pace.h): 7 s.
        {"upload-trickleanswer@b.c", 2000, 1 << 20,
         "the answer did not come whole within 2 s (and 7 s allowed for the body still on its way)"},
        // The size limit first, however slowly a loaded machine takes the bytes in.
        {"scenario-endless@b.c", ample_ms, 65536, "the answer is longer than 65536 bytes"},
        // Its 1,000,000 bytes announced: refused before the first.
        {"scenario-trickle@b.c", ample_ms, 1000, "the answer is longer than 1000 bytes"},
        // The status line and headers count: a header line of 2 MiB, of which WinHTTP under Wine
        // keeps only the start.
        {"scenario-bighead@b.c", ample_ms, 1 << 20, "the answer is longer than 1048576 bytes"},
    };
    for (const row& r : rows) {
        target_.answer_time_limit_ms = r.time_limit_ms;
        target_.answer_size_limit = r.size_limit;
        const send_outcome outcome = submit_outcome(r.email);
        EXPECT_EQ(outcome.code, ERROR_WINHTTP_TIMEOUT) << r.email;
        EXPECT_EQ(outcome.what, r.what) << r.email;
    }
}

TEST_F(TicketService, CancelStopsThePost) {
    // Cancelled once the service has recorded the ticket: while its answer is awaited, or before
    // the package's connection or its first chunk (submission_service_check: the ticket arrived,
    // no package).
    const size_t before = tickets_recorded(state_);
    int asked = 0;
    target_.cancelled = [&] { return ++asked > 0 && tickets_recorded(state_) > before; };
    EXPECT_EQ(submit("cancel@b.c"), ERROR_OPERATION_ABORTED);
    EXPECT_GT(asked, 0);
}

// The service holds its answer for much longer than the 1.5 s time-out, which ends the post: the
// answer, had the post waited for it, would have made it succeed. Wine's WinHTTP names that
// time-out by its socket's code (WSAETIMEDOUT), Windows by its own.
TEST_F(TicketService, SlowAnswerEndsWithinTheTimeOut) {
    target_.timeout_ms = 1500;
    const uint32_t code = submit("scenario-slow@b.c");
    EXPECT_TRUE(code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) << code;
}

// WinHTTP's wait for an answer cannot be ended from outside under Wine (closing the request does
// not end it): a cancel while the service holds its answer must still end the post at once,
// not when the answer or the time-out comes. The real time-out comes before the answer, which the
// service holds for a minute: a post the cancel did not end would fail with the time-out's code.
TEST_F(TicketService, CancelEndsTheWaitForAHeldAnswer) {
    target_.timeout_ms = 30000;
    const std::wstring held = state_ + L"\\held-ticket";
    DeleteFileW(held.c_str());  // left by an earlier repetition
    bool cancelled = false;
    target_.cancelled = [&] {
        cancelled = cancelled || exists(held);
        return cancelled;
    };
    EXPECT_EQ(submit("scenario-hold@b.c"), ERROR_OPERATION_ABORTED) << "the cancel waited for the held answer";
    ASSERT_TRUE(cancelled) << "the service never held the answer";
}

// A relay that passes the service's bytes one a second: the TLS handshake trickles, and each byte
// renews WinHTTP's own time-outs. The connection, the handshake and the request are bounded as a
// whole by the post's time limit, which strikes first: the handshake alone would take minutes.
TEST_F(TicketService, TrickledHandshakeEndsAtTheTimeLimit) {
    const uint16_t relay = service_port("CASELOOM_TEST_SLOW_HANDSHAKE_PORT");
    ASSERT_NE(relay, 0) << "no slow-handshake relay";
    target_.service.port = relay;
    target_.timeout_ms = 30000;
    target_.connect_time_limit_ms = 2000;
    const send_outcome outcome = submit_outcome("slow-handshake@b.c");
    EXPECT_EQ(outcome.code, ERROR_WINHTTP_TIMEOUT);
    EXPECT_EQ(outcome.what, "the connection and the request were not made within 2 s");
}

// The service takes the package at 24 KiB/s, as a weak uplink: the last write returns long
// before the last bytes arrive (some 4 s here), which the answer's waits allow for. Without that
// allowance the whole answer would be awaited for 2 s (the first row), or its first byte for
// 1.5 s (the second), after the last write, and the post would fail although the service
// stored the whole package (submission_service_check: stored, whole, once for each).
TEST_F(TicketService, SlowUplinkUploadIsNotFailed) {
    struct row {
        const char* email;
        uint32_t timeout_ms;
        uint32_t time_limit_ms;
    };
    // The first post of the process loads WinHTTP's TLS, which may take seconds under emulation:
    // the row with the long time-out comes first.
    const row rows[] = {{"upload-slowlink@b.c", 30000, 2000}, {"upload-slowlink-first-byte@b.c", 1500, 60000}};
    for (const row& r : rows) {
        target_.timeout_ms = r.timeout_ms;
        target_.answer_time_limit_ms = r.time_limit_ms;
        const send_outcome outcome = submit_outcome(r.email);
        EXPECT_EQ(outcome.what, "") << r.email;
        EXPECT_EQ(outcome.code, 0) << r.email;
    }
}

// With the certificate switch the loopback service is reached without the proxy the environment
// names (WinHTTP under Wine takes http_proxy from the process's environment as it starts, as
// Windows takes the machine's setting): a proxy would carry the TLS session, and the relaxed
// checks would accept its certificate. submission_service_check runs this case alone with a
// hostile proxy in http_proxy and https_proxy, and checks that nothing reached it and that the
// service stored ticket and package.
TEST_F(TicketService, LoopbackServiceIsReachedWithoutAProxy) {
    if (std::getenv("http_proxy") == nullptr) {
        GTEST_SKIP() << "no proxy in the environment (submission_service_check runs this case with one)";
    }
    const send_outcome outcome = submit_outcome("proxied@b.c");
    EXPECT_EQ(outcome.what, "");
    EXPECT_EQ(outcome.code, 0);
}

} // namespace
