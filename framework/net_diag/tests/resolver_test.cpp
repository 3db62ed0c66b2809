// resolver_test.cpp: the host resolver on address literals (tests never look a name up), and its
// stop and time-out against stand-in system functions whose query ends only when cancelled.
#include "framework/net_diag/resolve/resolver.h"

#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/wine_version_override.h"
#include "framework/core/tests/test_threads.h"

#include "framework/core/exceptions/format.h"
#include "framework/net/resolve/dns_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zel::net_diag {
namespace {

// A query that stays pending until it is cancelled (or, so that a resolver that never cancels
// fails instead of hanging, until a 3 s bound has passed); its completion comes from another
// thread, as the system's does.
struct pending_only_api {
    static inline std::atomic<int> calls{0};
    static inline std::atomic<int> cancels{0};
    static inline test_support::test_event* cancelled = nullptr;
    // Room for one query per test: assigning over a thread that is still joinable would end the
    // process, so TearDown joins it before the next test.
    static inline std::thread completer;

    static int WSAAPI get_addr_info(PCWSTR, PCWSTR, DWORD, LPGUID, const ADDRINFOEXW*, PADDRINFOEXW* result, timeval*,
                                    LPOVERLAPPED overlapped, LPLOOKUPSERVICE_COMPLETION_ROUTINE routine, LPHANDLE) {
        ++calls;
        *result = nullptr;
        // The lambda copies both pointers, since this function returns before it runs. What
        // overlapped points to has to stay valid until the routine is called.
        completer = std::thread([overlapped, routine] {
            // True when cancel() set the event within the 3 s, which gives WSA_E_CANCELLED; a
            // query left alone ends with WSAETIMEDOUT instead.
            const bool by_cancel = cancelled->wait(3000);
            reinterpret_cast<addrinfo_completion_routine>(routine)(by_cancel ? WSA_E_CANCELLED : WSAETIMEDOUT, 0,
                                                                   reinterpret_cast<LPWSAOVERLAPPED>(overlapped));
        });
        // Announces that the outcome comes through the completion routine and not through this
        // return value.
        return WSA_IO_PENDING;
    }
    static int WSAAPI cancel(LPHANDLE) {
        // Counted before the event is set: the set wakes the completer, which may let resolve()
        // return, and the test then expects to read 1.
        ++cancels;
        cancelled->set();
        return 0;
    }
    static void WSAAPI free_addr_info(PADDRINFOEXW) {}

    // No entry yields an address, so a result can come only from the resolver's own stop or
    // time-out handling, or from the completion code.
    static addrinfo_api table() {
        return {&get_addr_info, &cancel, &free_addr_info, true};
    }
};

class pending_query : public ::testing::Test {
protected:
    void SetUp() override {
        // The statics outlive a test, so the counts of the previous one would otherwise add to
        // this one's.
        pending_only_api::calls = 0;
        pending_only_api::cancels = 0;
        pending_only_api::cancelled = &cancelled_;
    }
    void TearDown() override {
        // The completer waits on cancelled_, a member of this fixture, so it must be joined before
        // the fixture goes. It is not joinable when the test started no query. Without a cancel
        // the join lasts until the 3 s bound.
        if (pending_only_api::completer.joinable()) {
            pending_only_api::completer.join();
        }
    }

    test_support::test_event cancelled_;
};

// The time-out of 60000 ms is far beyond the 2000 ms allowed after stop(), so a return in that
// time is due to the stop.
TEST_F(pending_query, a_stop_cancels_the_query_and_gives_1223) {
    resolver resolving(pending_only_api::table());
    test_stopper stopper;
    resolve_result result;
    // The call is declared last and so destroyed first, before the resolver, the stopper and the
    // result that its lambda refers to.
    test_support::background_call call([&] { result = resolving.resolve(L"198.51.100.7", 60000, AF_INET, stopper); });
    EXPECT_TRUE(call.still_running_after(200)) << "the query is pending";
    stopper.stop();
    // The result is written on the background thread, so it is read only after the call is known
    // to have finished.
    ASSERT_TRUE(call.finished_within(2000));
    EXPECT_EQ(result.code, static_cast<int32_t>(ERROR_CANCELLED));
    EXPECT_TRUE(result.addresses.empty());
    EXPECT_EQ(pending_only_api::cancels.load(), 1) << "cancelled before the wait for its end";
}

// The 100 ms run out well before the completer's 3000 ms, so cancel() is what ends the query. The
// completion then says WSA_E_CANCELLED, yet the result must name the reason for the cancel,
// ERROR_TIMEOUT.
TEST_F(pending_query, the_time_out_cancels_the_query_and_gives_1460) {
    resolver resolving(pending_only_api::table());
    test_stopper stopper;
    const resolve_result result = resolving.resolve(L"198.51.100.7", 100, AF_INET, stopper);
    EXPECT_EQ(result.code, static_cast<int32_t>(ERROR_TIMEOUT));
    EXPECT_TRUE(result.addresses.empty());
    EXPECT_EQ(pending_only_api::cancels.load(), 1);
    // One call: a timed-out query is not started a second time.
    EXPECT_EQ(pending_only_api::calls.load(), 1);
}

// A resolver that hangs: the query stays pending, and its cancellation brings no completion.
struct never_completing_api {
    // Drops the overlapped pointer and the routine, so no completion can ever arrive.
    static int WSAAPI get_addr_info(PCWSTR, PCWSTR, DWORD, LPGUID, const ADDRINFOEXW*, PADDRINFOEXW* result, timeval*,
                                    LPOVERLAPPED, LPLOOKUPSERVICE_COMPLETION_ROUTINE, LPHANDLE) {
        *result = nullptr;
        return WSA_IO_PENDING;
    }
    // Reports success although nothing follows; the resolver cannot take this return value as the
    // end of the query.
    static int WSAAPI cancel(LPHANDLE) { return 0; }
    static void WSAAPI free_addr_info(PADDRINFOEXW) {}
};

// Nothing wakes the resolver here, so it has to give up by itself: first the 100 ms time-out, then
// a bounded wait after the cancel. The code stays that of the time-out.
TEST(resolver, a_cancelled_query_that_never_completes_is_left_after_its_wait) {
    resolver resolving({&never_completing_api::get_addr_info, &never_completing_api::cancel,
                        &never_completing_api::free_addr_info, true});
    test_stopper stopper;
    resolve_result result;
    {
        test_support::background_call call(
            [&] { result = resolving.resolve(L"198.51.100.7", 100, AF_INET, stopper); });
        // The limit is the resolver's own wait after a cancel plus 20 s of slack, so a slow
        // machine passes and an endless wait fails.
        ASSERT_TRUE(call.finished_within(static_cast<DWORD>(net::cancelled_query_wait.count()) + 20000))
            << "the resolver waits without end for a completion that never comes";
    }
    EXPECT_EQ(result.code, static_cast<int32_t>(ERROR_TIMEOUT));
    EXPECT_TRUE(result.addresses.empty());
}

TEST(resolver, literals_resolve_to_themselves) {
    const struct {
        const wchar_t* host;
        int family;
        const char* expected;
    } rows[] = {
        {L"127.0.0.1", AF_UNSPEC, "127.0.0.1"},
        {L"127.0.0.1", AF_INET, "127.0.0.1"},
        {L"::1", AF_INET6, "::1"},
    };
    resolver resolving;
    test_stopper stopper;
    for (const auto& row : rows) {
        const resolve_result result = resolving.resolve(row.host, 5000, row.family, stopper);
        EXPECT_EQ(result.code, 0) << row.expected;
        // An assertion that ends the test, because front() on an empty vector is undefined.
        ASSERT_FALSE(result.addresses.empty()) << row.expected;
        EXPECT_EQ(result.addresses.front().to_string(), row.expected);
    }
}

TEST(resolver, a_literal_of_the_other_family_fails_without_addresses) {
    resolver resolving;
    test_stopper stopper;
    // The code is the system's own (Wine passes on its C library's); only its presence counts.
    const resolve_result result = resolving.resolve(L"127.0.0.1", 5000, AF_INET6, stopper);
    EXPECT_NE(result.code, 0);
    EXPECT_TRUE(result.addresses.empty());
}

TEST(resolver, the_system_table_is_asynchronous_on_windows_10) {
    const addrinfo_api api = addrinfo_api::system();
    EXPECT_TRUE(api.asynchronous);
    EXPECT_NE(api.cancel, nullptr);
}

// Child side of the Windows 7 run: the table and one resolution.
TEST(resolver_child, report_synchronous_resolution) {
    // Without a report path this is an ordinary run of the whole suite, where the Windows version
    // is not overridden, so the test skips itself.
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    resolver resolving;
    test_stopper stopper;
    const resolve_result result = resolving.resolve(L"127.0.0.1", 5000, AF_INET, stopper);
    // With no address the text stays empty, so the report is still written and the parent's
    // comparison shows the code.
    const std::string first = result.addresses.empty() ? "" : result.addresses.front().to_string();
    ASSERT_TRUE(test_support::write_file(
        *report, zel::format("async=%d code=%d first=%s", addrinfo_api::system().asynchronous ? 1 : 0,
                             static_cast<int>(result.code), first.c_str())));
}

// The parent copies its own executable, sets the version for that file name, runs the child test
// from the copy and compares the one line it reports.
TEST(resolver, before_windows_8_the_query_runs_synchronously) {
    // Named per process, so that runs side by side do not share the copy.
    const std::wstring base = L"netdiag_win7_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring name = base + L".exe";
    const test_support::temp_test_file copy(name);
    const test_support::temp_test_file report(base + L".txt");
    ASSERT_TRUE(CopyFileW(test_support::own_executable_path().c_str(), copy.path().c_str(), FALSE)) << GetLastError();
    // The override goes by executable name, hence the copy: this process keeps its own version. It
    // has to be in place before the child starts.
    const test_support::wine_version_override version(name, L"win7");
    ASSERT_EQ(version.status(), ERROR_SUCCESS);
    const auto child =
        test_support::run_child_test(L"resolver_child.report_synchronous_resolution", report.path(), copy.path());
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    // The exit code alone is not enough, since a skipped test also exits with 0; the line proves
    // that the child resolved.
    EXPECT_EQ(report.read(), "async=0 code=0 first=127.0.0.1");
}

} // namespace
} // namespace zel::net_diag
