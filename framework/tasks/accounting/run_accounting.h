// run_accounting.h: the performance record of one run.
//
// The start of a run samples the wall time, the performance counter, the thread's cycle count
// and the thread (thread_sample_begin); the end, when a performance logger is installed,
// hands it one record with the elapsed and CPU seconds of the run. Without a logger no record
// is built and the thread is not opened again. Either way the end lets go of the thread's
// sample entry.
//
//   const zel::tasklib::run_start start = zel::tasklib::begin_run_accounting();
//   body();
//   zel::tasklib::end_run_accounting(start, 2, "copy files");
#pragma once
#include "framework/tasks/accounting/thread_sample.h"

#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::tasklib {

struct run_start {
    FILETIME wall_time{};
    int64_t counter = 0;
    bool cycles_valid = false;
    uint64_t cycles = 0;
    DWORD thread_id = 0;
    thread_sample thread;
};

run_start begin_run_accounting();

void end_run_accounting(const run_start& start, int32_t kind, const std::string& name);

} // namespace zel::tasklib
