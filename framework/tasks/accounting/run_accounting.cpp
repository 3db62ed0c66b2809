// run_accounting.cpp: the performance record of a run (see run_accounting.h).
#include "framework/tasks/accounting/run_accounting.h"

#include "framework/tasks/accounting/cpu_time.h"
#include "framework/tasks/accounting/performance_logger.h"

#include <limits>

namespace zel::tasklib {

namespace {

// Brackets a run with two sets of samples and hands the differences to the installed logger. Each
// begin adds a user to the thread table, so each needs one end, on the same thread because the
// cycle count is that of the caller.
int64_t performance_counter() noexcept {
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

// The counter differences of the run, or null when the thread samples carry none.
const int64_t* counter_differences(const run_start& start, int64_t (&differences)[4]) {
    // Without counters at the start there is nothing to subtract from, so the thread is not
    // sampled again; its table entry must still be released.
    if (!start.thread.counters_valid) {
        thread_sample_release(start.thread_id);
        return nullptr;
    }
    // This call also removes the table entry, so the return below needs no release.
    const thread_sample end = thread_sample_end(start.thread_id);
    if (!end.counters_valid) {
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        differences[i] = end.counters[i] - start.thread.counters[i];
    }
    return differences;
}

} // namespace

run_start begin_run_accounting() {
    run_start start;
    GetSystemTimeAsFileTime(&start.wall_time);
    start.counter = performance_counter();
    start.cycles_valid = current_thread_cycles(start.cycles);
    start.thread_id = GetCurrentThreadId();
    start.thread = thread_sample_begin(start.thread_id);
    return start;
}

void end_run_accounting(const run_start& start, int32_t kind, const std::string& name) {
    // Read first, so that looking up the logger does not count as time of the run.
    const int64_t counter = performance_counter();
    uint64_t cycles = 0;
    const bool cycles_valid = current_thread_cycles(cycles) && start.cycles_valid;
    std::shared_ptr<performance_logger_ifc> logger;
    try {
        logger = current_performance_logger();
    } catch (...) {
        // The lookup can throw, for instance on a version mismatch; the entry is released first,
        // or the thread would stay in the table.
        thread_sample_release(start.thread_id);
        throw;
    }
    if (!logger) {
        thread_sample_release(start.thread_id);
        return;
    }
    cpu_seconds seconds = cpu_time_to_seconds(counter - start.counter, cycles - start.cycles);
    // If either cycle reading failed, the difference above means nothing and is replaced by NaN;
    // the elapsed time stays valid.
    if (!cycles_valid) {
        seconds.cpu = std::numeric_limits<double>::quiet_NaN();
    }
    int64_t differences[4] = {};
    const int64_t* counters = counter_differences(start, differences);
    // The table entry is gone on both paths by now, so a logger that throws leaves none behind.
    // The counters point into this stack frame and are valid only during the call.
    logger->record(kind, name.c_str(), start.wall_time, static_cast<double>(start.counter) / performance_frequency(),
                   seconds, counters);
}

} // namespace zel::tasklib
