// processor_reports.cpp: the once-per-process processor reports (see processor_reports.h).
#include "framework/tasks/pools/processor_reports.h"

#include "framework/core/exceptions/anomaly.h"

#include <atomic>
#include <cstdint>

namespace zel::tasklib::detail {

namespace {

// Builds the text of a processor report and lets each kind out once. The flag of a kind is shared
// by the processors of the process, so when one pool has reported that all its threads are busy,
// the same report from another is dropped whatever its name.
std::atomic<int32_t> raised[4] = {};

const char* ending(processor_report report) noexcept {
    switch (report) {
    case processor_report::no_worker:
        return "no processor thread is created and running.";
    case processor_report::idle_not_extracting:
        return "waiting threads do not extract tasks.";
    case processor_report::task_not_processed:
        return "task not processed for long time.";
    case processor_report::all_busy:
        return "all threads are busy for long time.";
    }
    return "unknown state.";
}

} // namespace

std::string processor_report_text(processor_report report, const std::string& processor_name) {
    return "task_processor (" + processor_name + "): " + ending(report);
}

bool report_processor_once(processor_report report, const std::string& processor_name) noexcept {
    // The exchange is one atomic step, so of several threads raising the same kind only one sees 0
    // and goes on.
    if (raised[static_cast<int>(report)].exchange(1) != 0) {
        return false;
    }
    try {
        main::report_anomaly(processor_report_text(report, processor_name).c_str());
    } catch (...) {
        // No memory for the text: the report is lost, the repair still follows.
    }
    return true;
}

} // namespace zel::tasklib::detail
