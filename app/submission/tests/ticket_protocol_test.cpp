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

TEST(ServiceEndpoints, AnswerTimeLimitOverrideOnlyForLoopback) {
    const zel::app::support_service loopback = zel::app::parse_support_service(L"127.0.0.1:8443");
    const zel::app::support_service other = zel::app::parse_support_service(L"support.example.org:8443");
    EXPECT_EQ(zel::app::answer_time_limit_ms(loopback), 60000u);
    SetEnvironmentVariableW(L"CASELOOM_LOOPBACK_ANSWER_SECONDS", L"8");
    EXPECT_EQ(zel::app::answer_time_limit_ms(loopback), 8000u);
    EXPECT_EQ(zel::app::answer_time_limit_ms(other), 60000u);
    for (const wchar_t* bad : {L"0", L"3601", L"8s", L"-1", L"00008"}) {
        SetEnvironmentVariableW(L"CASELOOM_LOOPBACK_ANSWER_SECONDS", bad);
        try {
            zel::app::answer_time_limit_ms(loopback);
            ADD_FAILURE() << "accepted '" << zel::to_narrow(bad) << "'";
        } catch (const zel::exceptions::error& e) {
            EXPECT_EQ(e.code(), ERROR_INVALID_PARAMETER);
        }
        EXPECT_EQ(zel::app::answer_time_limit_ms(other), 60000u);
    }
    SetEnvironmentVariableW(L"CASELOOM_LOOPBACK_ANSWER_SECONDS", nullptr);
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
class TicketService : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("CASELOOM_TEST_SERVICE_PORT");
        if (port == nullptr) {
            GTEST_SKIP() << "no stand-in support service (run through submission_service_check)";
        }
        target_.service = {L"127.0.0.1", static_cast<uint16_t>(std::atoi(port)), true};
        target_.timeout_ms = 1500;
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
    target_.timeout_ms = 30000; // the real wait for each read: the bytes come more often
    struct row {
        const char* email;
        uint32_t time_limit_ms;
        uint32_t size_limit;
        const char* what;
    };
    const row rows[] = {
        {"scenario-trickle@b.c", 2000, 1 << 20, "the answer did not come whole within 2 s"},
        {"scenario-tricklehead@b.c", 2000, 1 << 20, "the answer did not come whole within 2 s"},
        {"upload-trickleanswer@b.c", 2000, 1 << 20, "the answer did not come whole within 2 s"},
        // The size limit first, however slowly a loaded machine takes the bytes in.
        {"scenario-endless@b.c", 60000, 65536, "the answer is longer than 65536 bytes"},
        // Its 1,000,000 bytes announced: refused before the first.
        {"scenario-trickle@b.c", 60000, 1000, "the answer is longer than 1000 bytes"},
    };
    for (const row& r : rows) {
        target_.answer_time_limit_ms = r.time_limit_ms;
        target_.answer_size_limit = r.size_limit;
        const ULONGLONG start = GetTickCount64();
        const send_outcome outcome = submit_outcome(r.email);
        EXPECT_EQ(outcome.code, ERROR_WINHTTP_TIMEOUT) << r.email;
        EXPECT_EQ(outcome.what, r.what) << r.email;
        // The service goes on for minutes.
        EXPECT_LT(GetTickCount64() - start, 10000u) << r.email;
    }
}

TEST_F(TicketService, CancelStopsThePost) {
    int asked = 0;
    target_.cancelled = [&asked] { return ++asked > 2; };
    // The ticket (one chunk) goes out whole; the package post is cancelled before its first chunk.
    EXPECT_EQ(submit("cancel@b.c"), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(asked, 3);
}

TEST_F(TicketService, SlowAnswerEndsWithinTheTimeOut) {
    const ULONGLONG start = GetTickCount64();
    EXPECT_NE(submit("scenario-slow@b.c"), 0);
    // The service holds its answer for much longer than the 1.5 s time-out.
    EXPECT_LT(GetTickCount64() - start, 6000u);
}

// WinHTTP's wait for an answer cannot be ended from outside under Wine (closing the request does
// not end it): a cancel while the service holds its answer must still end the post at once,
// not when the answer or the time-out comes.
TEST_F(TicketService, CancelEndsTheWaitForAHeldAnswer) {
    target_.timeout_ms = 30000;  // the real time-out: the service holds the answer beyond it
    std::atomic<int> asked{0};
    // The ticket's one chunk goes out (two checks around it); the wait for its answer is cancelled.
    target_.cancelled = [&asked] { return ++asked > 2; };
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(submit("scenario-hold@b.c"), ERROR_OPERATION_ABORTED);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_LT(took, 10000u) << "the cancel waited for the held answer";
    EXPECT_EQ(asked.load(), 3);
}

} // namespace
