// collection_actions.h: the work behind the items of the collection script.
//
// The processor decides which item runs and where (see xml_processor.h); the bodies of the
// actions and jobs sit behind collection_actions. Copy, enumerate and health bodies run on
// worker threads of the task library; custom jobs and the start of a command run on the thread
// that walks the script. The job tables give each job's script name and its describe-mode line.
//
//   const custom_job_row* row = zel::support_fwk::find_custom_job(L"systemInfo");
//   actions.customJob(row->job, folder, false);
#pragma once
#include "support/collection/script/description_list.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/report/report_node.h"
#include "support/collection/script/task_submission.h"

#include "framework/tasks/task/task_with_proc.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zel::support_fwk {

enum class custom_job {
    autorunsCheck,
    velmoraDump,
    velmoraInfo,
    velmoraMicroupdates,
    installedDevices,
    internetBrowsersToolbars,
    networkStatus,
    processesCheck,
    protectionCheck,
    servicesCheck,
    systemInfo,
};

enum class health_job {
    processesReport,
    servicesReport,
    driversReport,
    logFilesReport,
    programFilesReport,
    nlmNetworksReport,
    ipConfigReport,
    pingReport,
    traceRouteReport,
    netStatReport,
    msInfoReport,
};

template <class Job>
struct job_row {
    Job job;
    std::wstring_view name;        // as the script's "job" attribute writes it (exact case)
    std::wstring_view description; // the describe-mode line
};
using custom_job_row = job_row<custom_job>;
using health_job_row = job_row<health_job>;

const std::array<custom_job_row, 11>& custom_jobs() noexcept;
const std::array<health_job_row, 11>& health_jobs() noexcept;
// The row of a script name (exact case); null for a name without one.
const custom_job_row* find_custom_job(std::wstring_view name) noexcept;
const health_job_row* find_health_job(std::wstring_view name) noexcept;

// What an execute item's command becomes: a task already submitted, whose value is a Win32-style
// code.
using execute_task = tasklib::detail::task_with_value<unsigned long>;

// The attributes of a copyFile item; a missing text is null.
struct copy_request {
    const wchar_t* from = nullptr;
    bool includeSubfolders = false;
    const wchar_t* mask = nullptr;
    const wchar_t* exclude = nullptr;
    int32_t newestCount = 0x7FFFFFFF;
};

// How script errors are reported: a Win32-style code (-1 for none) and the operation's name or
// the error's text.
using error_report = std::function<void(int32_t code, const std::wstring& context)>;

class collection_actions {
public:
    virtual ~collection_actions() = default;

    // Worker threads. descriptions is set in describe mode, where the copy only says what it
    // would copy.
    virtual void copyFiles(const copy_request& request, description_list* descriptions) = 0;
    virtual void enumerateFiles(const wchar_t* path, const wchar_t* mask) = 0;
    virtual void enumerateRegistry(const wchar_t* path) = 0;
    virtual void healthReport(health_job job) = 0;

    // The thread that walks the script. folder may be null in a run without report tree.
    virtual void customJob(custom_job job, cNode* folder, bool betaMode) = 0;
    // Starts the command as a task handed over through submit and returns it; the task writes
    // only the leaf's value.
    virtual std::shared_ptr<execute_task> runAsync(const wchar_t* commandLine, bool visible,
                                                   const wchar_t* archiveFilePath, cLeaf* leaf,
                                                   const task_submit& submit) = 0;
};

} // namespace zel::support_fwk
