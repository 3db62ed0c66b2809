// processor_reports.h: the stuck-work reports of task processors, each raised once per process.
//
// Four situations of a processor are made visible as anomaly reports (the continuable
// structured exception; the program goes on). Each text is raised at most once per process,
// by whichever processor meets its situation first; the repairs that go with a report go on
// every time. The texts name the processor, for instance
// "task_processor (global_task_proc): task not processed for long time.".
//
//   zel::tasklib::detail::report_processor_once(zel::tasklib::detail::processor_report::all_busy, name);
#pragma once
#include <string>

namespace zel::tasklib::detail {

enum class processor_report {
    no_worker,            // tasks wait and the processor has no worker at all
    idle_not_extracting,  // tasks wait while workers sit idle
    task_not_processed,   // every worker is busy and the front task waits too long
    all_busy,             // every worker is busy and nothing was taken for too long
};

std::string processor_report_text(processor_report report, const std::string& processor_name);

// Raises the report unless this process raised it before; true when it was raised now.
bool report_processor_once(processor_report report, const std::string& processor_name) noexcept;

} // namespace zel::tasklib::detail
