// CPU accounting of runs: thread samples, the conversions to seconds and the performance record
// handed to an installed performance logger. Under Wine QueryThreadCycleTime fails, so CPU
// seconds are NaN there, which the accounting allows.
#include "task_hang_bound.h"

#include "framework/core/tests/test_threads.h"

#include "framework/tasks/accounting/cpu_time.h"
#include "framework/tasks/accounting/performance_logger.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/threads/thread.h"
#include "framework/tasks/accounting/thread_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace zel::tasklib {
namespace {

// Tells whether thread cycle counts can be read here, which decides if the tests expect CPU
// seconds or NaN. The tests follow the accounting upwards: samples of a thread and the count of
// their users, then the conversion of ticks and cycles to seconds, then the finished record. For
// the last step a recording_logger is put in a static slot and a getter for it is installed. One
// task and one thread then run, and their records are compared with clock readings taken around
// them.
bool cycles_work_here() {
    ULONG64 cycles = 0;
    return QueryThreadCycleTime(GetCurrentThread(), &cycles) != FALSE;
}

TEST(thread_sample, samples_a_thread_by_id) {
    const thread_sample own = sample_thread(GetCurrentThreadId());
    ASSERT_TRUE(own.times_valid);
    EXPECT_GT(own.creation_time, 0) << "after 1970";
    EXPECT_GE(own.kernel_time, 0);
    EXPECT_GE(own.user_time, 0);
    EXPECT_FALSE(own.counters_valid) << "no counter sampler exists";
    // Cycle counts have a flag of their own, so the thread times stay usable where reading the
    // cycles fails.
    EXPECT_EQ(own.cycles_valid, cycles_work_here());

    // No thread has this id. All three flags must be off, and the creation time is the smallest
    // int64_t rather than 0, which would read as 1970.
    const thread_sample nobody = sample_thread(0xFFFFFFF0);
    EXPECT_FALSE(nobody.times_valid);
    EXPECT_FALSE(nobody.cycles_valid);
    EXPECT_FALSE(nobody.counters_valid);
    EXPECT_EQ(nobody.creation_time, std::numeric_limits<int64_t>::min());
}

TEST(thread_sample, begin_and_end_count_the_users_of_a_thread) {
    const DWORD self = GetCurrentThreadId();
    // Compared as a difference, since other users of this thread may already be counted.
    const int32_t before = detail::thread_sample_users(self);
    thread_sample_begin(self);
    thread_sample_begin(self);
    EXPECT_EQ(detail::thread_sample_users(self), before + 2);
    // Two begins add 2. The end takes a last sample and removes one user, and the release removes
    // the other without sampling, which brings the count back to where it began.
    EXPECT_TRUE(thread_sample_end(self).times_valid);
    thread_sample_release(self);
    EXPECT_EQ(detail::thread_sample_users(self), before);
}

// A registry key of the test user, removed again.
class test_key {
public:
    // Also clears what an interrupted earlier run left behind, because the first check needs the
    // key to be missing. The error for a missing key is ignored.
    test_key() { RegDeleteTreeW(HKEY_CURRENT_USER, path); }
    ~test_key() { RegDeleteTreeW(HKEY_CURRENT_USER, path); }
    test_key(const test_key&) = delete;
    test_key& operator=(const test_key&) = delete;

    static constexpr const wchar_t* path = L"Software\\CaseloomTests\\cpu_time";

    // RegSetKeyValueW creates the key when it is missing, so no separate step has to make it.
    LSTATUS set(DWORD type, const void* data, DWORD size) const {
        return RegSetKeyValueW(HKEY_CURRENT_USER, path, L"~MHz", type, data, size);
    }
};

TEST(cpu_time, the_clock_rate_comes_from_a_dword_or_is_nan) {
    const test_key key;
    EXPECT_TRUE(std::isnan(detail::processor_hz_from(HKEY_CURRENT_USER, test_key::path, L"~MHz"))) << "no key";
    const wchar_t text[] = L"2400";
    // The size is in bytes and includes the terminator: 5 characters of 2 bytes make 10.
    ASSERT_EQ(key.set(REG_SZ, text, sizeof(text)), ERROR_SUCCESS);
    EXPECT_TRUE(std::isnan(detail::processor_hz_from(HKEY_CURRENT_USER, test_key::path, L"~MHz"))) << "not a DWORD";
    const DWORD mhz = 2400;
    ASSERT_EQ(key.set(REG_DWORD, &mhz, sizeof(mhz)), ERROR_SUCCESS);
    // The value is in MHz: 2400 * 1,000,000 gives 2.4e9 Hz.
    EXPECT_EQ(detail::processor_hz_from(HKEY_CURRENT_USER, test_key::path, L"~MHz"), 2.4e9);
    EXPECT_TRUE(std::isnan(detail::processor_hz_from(HKEY_CURRENT_USER, test_key::path, L"other")));
}

TEST(cpu_time, ticks_and_cycles_in_seconds) {
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(performance_frequency(), static_cast<double>(frequency.QuadPart));
    // Three times the ticks of one second must give 3.0 s, whatever the frequency of the machine.
    const cpu_seconds s = cpu_time_to_seconds(frequency.QuadPart * 3, 0);
    EXPECT_DOUBLE_EQ(s.elapsed, 3.0);
    const double hz = processor_hz();
    if (std::isnan(hz)) {
        EXPECT_TRUE(std::isnan(s.cpu)) << "without a clock rate CPU seconds are NaN";
    } else {
        EXPECT_GT(hz, 0.0);
        // As many cycles as the processor makes in one second must give 1.0 s of CPU time.
        EXPECT_DOUBLE_EQ(cpu_time_to_seconds(0, static_cast<uint64_t>(hz)).cpu, 1.0);
    }
}

struct seen_record {
    int32_t kind;
    std::string name;
    FILETIME start_time;
    double start_seconds;
    cpu_seconds seconds;
    // The pointer as it was received, not a copy of the values; it is only compared with null.
    const int64_t* counters;
};

class recording_logger final : public performance_logger_ifc {
public:
    void on_storage_destroyed() override {}
    void record(int32_t kind, const char* name, const FILETIME& start_time, double start_seconds,
                const cpu_seconds& seconds, const int64_t* counter_differences) override {
        // Runs may report from different threads, as the task and the thread below do, so the list
        // is guarded.
        const std::lock_guard guard(lock);
        records.push_back({kind, name, start_time, start_seconds, seconds, counter_differences});
    }

    std::mutex lock;
    std::vector<seen_record> records;
};

// Returned by reference, so that the test can fill and empty the slot that the getter reads.
std::shared_ptr<recording_logger>& installed_logger() {
    static std::shared_ptr<recording_logger> logger;
    return logger;
}

std::shared_ptr<performance_logger_ifc> get_installed_logger() {
    return installed_logger();
}

uint64_t now_as_filetime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // A FILETIME holds its 64-bit count in two 32-bit halves; joined, they can be compared as one
    // number.
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

TEST(performance_record, one_record_per_run_with_an_installed_logger_and_none_without) {
    installed_logger() = std::make_shared<recording_logger>();
    set_performance_logger_getter(&get_installed_logger);
    const uint64_t before = now_as_filetime();
    // Runs on this thread and is over before the worker is created, which fixes the order of the
    // two records.
    make_task("measured", [] {})->run(true);
    const auto worker = thread::create("measured thread", [] {});
    worker->start(THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(worker->join(test_support::hang_bound(duration::from_seconds(5))));
    const uint64_t after = now_as_filetime();
    // The getter is taken out before the logger is released, so later runs are not measured.
    set_performance_logger_getter(nullptr);
    // Copied, because the next line drops the test's hold on the logger that owns the list.
    const std::vector<seen_record> records = installed_logger()->records;
    installed_logger().reset();

    ASSERT_EQ(records.size(), 2u);
    // Kind 2 marks the run of a task, kind 1 that of a thread.
    EXPECT_EQ(records[0].kind, 2);
    EXPECT_EQ(records[0].name, "measured");
    EXPECT_EQ(records[1].kind, 1);
    EXPECT_EQ(records[1].name, "measured thread");
    for (const seen_record& r : records) {
        const uint64_t start = (static_cast<uint64_t>(r.start_time.dwHighDateTime) << 32) | r.start_time.dwLowDateTime;
        EXPECT_GE(start, before);
        EXPECT_LE(start, after);
        EXPECT_GT(r.start_seconds, 0.0);
        EXPECT_GE(r.seconds.elapsed, 0.0);
        EXPECT_TRUE(std::isnan(r.seconds.cpu) || r.seconds.cpu >= 0.0) << r.seconds.cpu;
        // CPU seconds need both a cycle count and a clock rate; NaN must appear exactly when one
        // of them is missing.
        EXPECT_EQ(std::isnan(r.seconds.cpu), !cycles_work_here() || std::isnan(processor_hz()));
        EXPECT_EQ(r.counters, nullptr);
    }

    const DWORD self = GetCurrentThreadId();
    const int32_t users = detail::thread_sample_users(self);
    make_task("unmeasured", [] {})->run(true);
    // Even an unmeasured run must leave the count unchanged, or entries would pile up with every
    // task.
    EXPECT_EQ(detail::thread_sample_users(self), users) << "the run let go of its sample entry";
    EXPECT_EQ(current_performance_logger(), nullptr);
}

} // namespace
} // namespace zel::tasklib
