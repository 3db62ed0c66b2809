// script_actions.cpp: the action bodies (see script_actions.h).
#include "support/collection/actions/script_actions.h"

#include "support/collection/actions/command_execution.h"
#include "support/collection/actions/copy_files.h"
#include "support/collection/actions/enumerate.h"
#include "support/collection/health/health_jobs.h"
#include "support/collection/jobs/system_jobs.h"
#include "support/collection/product/product_jobs.h"

#include <memory>

namespace zel::support_fwk {

namespace {

// Forwards each action of the collection script to the function that carries it out. The object
// holds no state, so calls through it share nothing here. Custom jobs are the one place where a
// choice is made between two handlers.
class script_actions final : public collection_actions {
public:
    void copyFiles(const copy_request& request, description_list* descriptions) override {
        // The Files:: qualifier is needed: a bare copyFiles would find this method and call
        // itself.
        Files::copyFiles(request, descriptions);
    }
    void enumerateFiles(const wchar_t* path, const wchar_t* mask) override {
        ReportGatherer::EnumerateFiles(path, mask);
    }
    void enumerateRegistry(const wchar_t* path) override { ReportGatherer::EnumerateRegistry(path); }
    void healthReport(health_job job) override { health::run_health_job(job); }
    void customJob(custom_job job, cNode* folder, bool betaMode) override {
        // The system jobs are tried first; false passes the job on to the product jobs, which
        // alone receive betaMode.
        if (!run_system_job(job, folder)) {
            run_product_job(job, folder, betaMode);
        }
    }
    std::shared_ptr<execute_task> runAsync(const wchar_t* commandLine, bool visible, const wchar_t* archiveFilePath,
                                           cLeaf* leaf, const task_submit& submit) override {
        // Passing submit on explicitly keeps RunAsync from falling back to its default, the global
        // pool.
        return RunAsync(commandLine, visible, archiveFilePath, leaf, submit);
    }
};

} // namespace

std::unique_ptr<collection_actions> make_script_actions() {
    return std::make_unique<script_actions>();
}

} // namespace zel::support_fwk
