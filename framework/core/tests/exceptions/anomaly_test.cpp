// Anomaly reports reach a vectored handler with their arguments and the raiser continues.
#include "framework/core/exceptions/anomaly.h"
#include "testing/hang_bound.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <windows.h>

namespace {

// Raises anomaly reports and inspects what a vectored exception handler sees of them. The fixture
// installs the handler for each test; the handler copies matching exception records into a global
// list, and the tests compare that list after the reporting call has returned. Reaching the
// comparison at all shows that a report does not end the program.
struct seen_exception {
    DWORD code;
    DWORD flags;
    std::vector<ULONG_PTR> arguments;
};

// A vectored handler runs on the thread that raised the exception, so several threads may append
// at once. The tests read the list without the lock, but only when no reporter is running.
std::mutex g_seen_lock;
std::vector<seen_exception> g_seen;

LONG CALLBACK record_anomalies(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
    // The handler sees exceptions of the whole process, so those with other codes are left out of
    // the list.
    if (r->ExceptionCode == zel::main::anomaly_exception_code) {
        const std::lock_guard lock(g_seen_lock);
        g_seen.push_back({r->ExceptionCode, r->ExceptionFlags,
                          std::vector<ULONG_PTR>(r->ExceptionInformation, r->ExceptionInformation + r->NumberParameters)});
    }
    // Lets the search go on, so the handler only observes and does not itself make the raiser
    // continue.
    return EXCEPTION_CONTINUE_SEARCH;
}

class anomaly : public testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        handler_ = AddVectoredExceptionHandler(1, &record_anomalies);
    }
    void TearDown() override { RemoveVectoredExceptionHandler(handler_); }

private:
    void* handler_ = nullptr;
};

TEST_F(anomaly, report_carries_length_and_text_and_returns) {
    static const char text[] = "Task processor is stuck";
    zel::main::report_anomaly(text);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].flags, 0u) << "continuable";
    ASSERT_EQ(g_seen[0].arguments.size(), 2u);
    // The terminating NUL is not counted: 23 for this text, whose array has 24 characters.
    EXPECT_EQ(g_seen[0].arguments[0], sizeof text - 1);
    // Compares addresses, not text: the report passes the caller's pointer, not a copy.
    EXPECT_EQ(reinterpret_cast<const char*>(g_seen[0].arguments[1]), text);
}

TEST_F(anomaly, null_text_has_length_zero_and_null_address) {
    zel::main::report_anomaly(nullptr);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].arguments, (std::vector<ULONG_PTR>{0, 0}));
}

TEST_F(anomaly, value_form_adds_a_third_argument) {
    zel::main::report_anomaly_value("x", 0xDEADBEEF);
    ASSERT_EQ(g_seen.size(), 1u);
    ASSERT_EQ(g_seen[0].arguments.size(), 3u);
    EXPECT_EQ(g_seen[0].arguments[0], 1u);
    EXPECT_EQ(g_seen[0].arguments[2], 0xDEADBEEFu);
}

DWORD WINAPI report_hundred_times(void*) {
    for (int n = 0; n < 100; ++n) {
        zel::main::report_anomaly("concurrent");
    }
    return 0;
}

TEST_F(anomaly, reports_from_many_threads_all_return) {
    std::vector<HANDLE> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(CreateThread(nullptr, 0, &report_hundred_times, nullptr, 0, nullptr));
    }
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE,
                                     zel::test_support::hang_bound_ms(10000)),
              WAIT_OBJECT_0);
    for (HANDLE h : threads) {
        CloseHandle(h);
    }
    // 8 threads with 100 reports each; a lost or doubled report changes the sum.
    EXPECT_EQ(g_seen.size(), 800u);
}

} // namespace
