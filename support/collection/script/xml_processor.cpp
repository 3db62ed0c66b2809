// xml_processor.cpp: walking a category of the collection script (see xml_processor.h).
#include "support/collection/script/xml_processor.h"

#include "support/collection/actions/script_actions.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/script/script_attribute.h"
#include "support/collection/xml/xml_markup.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"

#include <atomic>
#include <cwchar>
#include <new>
#include <utility>

#include <windows.h>

namespace zel::support_fwk {

namespace {

std::atomic<cNode*> current_report_root{nullptr};

// ERROR_UNHANDLED_EXCEPTION: a task ended by an exception that carries no code.
constexpr int32_t unhandled_exception = 574;

bool is_true(const wchar_t* value) noexcept { return value != nullptr && zel::xml::names_equal(value, L"true"); }

// newestCount as the runtime's wide conversion reads it; every file when it is not given.
int32_t newest_count(const wchar_t* value) noexcept {
    return value == nullptr ? 0x7FFFFFFF : static_cast<int32_t>(std::wcstol(value, nullptr, 10));
}

// How an execute task ended: its value as a report STATUS, or the code of the error that ended
// it with that error (none for a cancel).
struct task_end {
    int32_t status = 0;
    std::exception_ptr failure;
};

task_end task_outcome(execute_task& task) {
    if (task.has_value()) {
        return {static_cast<int32_t>(task.value()), nullptr};
    }
    const std::exception_ptr failure = task.failure();
    task.set_caller_check_done();
    if (!failure) {
        return {ERROR_CANCELLED, nullptr};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const exceptions::detail::base& error) {
        return {error.code(), failure};
    } catch (const tasklib::canceled_exception&) {
        return {ERROR_CANCELLED, nullptr};
    } catch (...) {
        return {unhandled_exception, failure};
    }
}

} // namespace

XmlProcessor::XmlProcessor(bool betaMode, bool hide, description_list* descriptions, processor_hooks hooks)
    : beta_mode_(betaMode), hide_(hide), descriptions_(descriptions), report_(std::move(hooks.report)),
      submit_(std::move(hooks.submit)), os_(hooks.os) {
    if (!report_) {
        report_ = [](int32_t code, const std::wstring& context) {
            support_log_win32_error(static_cast<uint32_t>(code), context.c_str());
        };
    }
    if (!submit_) {
        submit_ = &submit_to_global_pool;
    }
    if (hooks.actions == nullptr) {
        own_actions_ = make_script_actions();
        actions_ = own_actions_.get();
    } else {
        actions_ = hooks.actions;
    }
}

XmlProcessor::~XmlProcessor() { waitForTasks(false); }

cNode* XmlProcessor::currentReportRoot() noexcept { return current_report_root.load(); }

void XmlProcessor::run(const XmlNode& itemsParent, const wchar_t* category, cNode* root) {
    root_ = root;
    current_report_root.store(root);
    try {
        const XmlNode items = category != nullptr ? itemsParent.findItems(category) : XmlNode();
        for (int32_t i = 0; i < items.childCount(); ++i) {
            std::unique_ptr<cNode> node = processNode(items.child(i));
            if (root_ != nullptr && node) {
                root_->appendChild(std::move(node));
            }
        }
    } catch (...) {
        // The folders of the interrupted walk are gone with it: only wait.
        waitForTasks(false);
        forgetRoot();
        throw;
    }
    waitForTasks(true);
    forgetRoot();
}

void XmlProcessor::forgetRoot() noexcept {
    // The application deletes the tree after the run; nothing may keep pointing at it.
    root_ = nullptr;
    current_report_root.store(nullptr);
}

void XmlProcessor::waitForTasks(bool setStatuses) {
    for (queued_task& entry : tasks_) {
        entry.task->wait_for_end(tasklib::duration::unlimited());
    }
    // Execute leaves report what their command did, not that it was started.
    for (queued_task& entry : tasks_) {
        if (!setStatuses || !entry.execute) {
            continue;
        }
        const task_end outcome = task_outcome(*entry.execute);
        entry.leaf->setStatus(outcome.status);
        if (entry.folder != nullptr && outcome.status != 0 && entry.folder->status() == 0) {
            entry.folder->setStatus(outcome.status);
        }
        if (outcome.failure) {
            reportCaught(outcome.failure, entry.item);
        }
    }
    tasks_.clear();
}

std::unique_ptr<cNode> XmlProcessor::processNode(const XmlNode& element) {
    if (!isIncluded(element)) {
        return nullptr;
    }
    if (root_ == nullptr) {
        if (!processElement(element, nullptr).handled) {
            for (int32_t i = 0; i < element.childCount(); ++i) {
                processNode(element.child(i));
            }
        }
        return nullptr;
    }
    // Under a root the element is a folder whatever its action; its children are not filtered
    // when they have an action of their own.
    auto folder = std::make_unique<cFolder>();
    if (const wchar_t* title = script_attribute(element, L"shortDesc")) {
        folder->setShortDesc(title);
    }
    try {
        for (int32_t i = 0; i < element.childCount(); ++i) {
            const XmlNode child = element.child(i);
            element_result result = processElement(child, folder.get());
            if (!result.handled) {
                result.node = processNode(child);
            }
            if (result.node) {
                folder->appendChild(std::move(result.node));
            }
        }
    } catch (...) {
        // Tasks still running write into the leaves of this folder: they end before the folder
        // goes with the exception.
        waitForTasks(false);
        throw;
    }
    return folder;
}

bool XmlProcessor::isIncluded(const XmlNode& element) {
    if (element.isEmpty()) {
        return true;
    }
    if (const wchar_t* beta = script_attribute(element, L"betaUpload")) {
        if ((beta_mode_ && std::wcscmp(beta, L"no") == 0) || (!beta_mode_ && std::wcscmp(beta, L"yes") == 0)) {
            return false;
        }
    }
    if (const wchar_t* os = script_attribute(element, L"os")) {
        std::vector<std::wstring> unknown;
        const auto releases = parseOsList(os, &unknown);
        if (!unknown.empty()) {
            report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::isIncluded");
        }
        if (!os_) {
            os_ = currentOs();
        }
        return releases.count(*os_) != 0;
    }
    return true;
}

XmlProcessor::element_result XmlProcessor::processElement(const XmlNode& element, cNode* folder) {
    if (element.name() == L"item") {
        return processItem(element, folder);
    }
    if (element.name() == L"variable") {
        processVariable(element);
        return {true, nullptr};
    }
    report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::processElement");
    return {};
}

XmlProcessor::element_result XmlProcessor::processItem(const XmlNode& element, cNode* folder) {
    try {
        return dispatchItem(element, folder);
    } catch (...) {
        // Nodes a job added before it failed stay in the tree; the run goes on.
        reportCaught(std::current_exception(), script_item_name(element));
        return {true, nullptr};
    }
}

XmlProcessor::element_result XmlProcessor::dispatchItem(const XmlNode& element, cNode* folder) {
    const wchar_t* action = script_attribute(element, L"action");
    if (action == nullptr) {
        return {};
    }
    const std::wstring_view name(action);
    if (name == L"copyFile") {
        queueTask(queued_action::copyFile, element);
        return {true, nullptr};
    }
    if (name == L"custom") {
        customAction(element, folder);
        return {true, nullptr};
    }
    if (name == L"health") {
        queueTask(queued_action::health, element);
        return {true, nullptr};
    }
    if (descriptions_ != nullptr) {
        return {};
    }
    if (name == L"enumerate") {
        queueTask(queued_action::enumerate, element);
        return {true, nullptr};
    }
    if (name == L"execute") {
        return executeAction(element, folder);
    }
    report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::processItem");
    return {};
}

void XmlProcessor::reportCaught(const std::exception_ptr& failure, const std::wstring& item) const {
    // Each line names the item that failed: the log is read to find what a package lacks.
    const std::wstring prefix = item + L": ";
    try {
        std::rethrow_exception(failure);
    } catch (const exceptions::detail::base& error) {
        // Jobs read what the machine has and write only what the package is to hold (a report, a
        // listing, an export, a tool to run): a full disk here leaves the package without it.
        note_package_write_failure(static_cast<uint32_t>(error.code()));
        report_(error.code(), prefix + to_wide(error.what()));
    } catch (const std::bad_alloc& error) {
        report_(ERROR_NOT_ENOUGH_MEMORY, prefix + to_wide(error.what()));
    } catch (const std::exception& error) {
        report_(exceptions::no_code, prefix + to_wide(error.what()));
    } catch (...) {
        report_(exceptions::no_code, prefix + L"unknown exception");
    }
}

void XmlProcessor::queueTask(queued_action action, const XmlNode& element) {
    auto task = tasklib::make_task(task_name, [this, action, element]() -> unsigned long {
        // A task cancelled before it starts runs on the cancelling thread, possibly after the
        // processor is gone: it does nothing then.
        if (!tasklib::this_task::is_cancelled()) {
            // Nobody looks at a queued task's outcome: a report that could not be made says why
            // in the log, or its absence from the package would go unexplained.
            try {
                runQueued(action, element);
            } catch (const tasklib::canceled_exception&) {
                throw;
            } catch (...) {
                reportCaught(std::current_exception(), script_item_name(element));
            }
        }
        return 0;
    });
    submit_(task, task_option, false);
    tasks_.push_back({task, nullptr, nullptr, nullptr, nullptr});
}

void XmlProcessor::runQueued(queued_action action, const XmlNode& element) {
    switch (action) {
    case queued_action::copyFile:
        copyFileAction(element);
        break;
    case queued_action::health:
        healthAction(element);
        break;
    case queued_action::enumerate:
        enumerateAction(element);
        break;
    }
}

void XmlProcessor::copyFileAction(const XmlNode& element) {
    copy_request request;
    request.from = script_attribute(element, L"from");
    request.includeSubfolders = is_true(script_attribute(element, L"includeSubfolders"));
    request.mask = script_attribute(element, L"mask");
    request.exclude = script_attribute(element, L"exclude");
    request.newestCount = newest_count(script_attribute(element, L"newestCount"));
    actions_->copyFiles(request, descriptions_);
}

void XmlProcessor::customAction(const XmlNode& element, cNode* folder) {
    const wchar_t* job = script_attribute(element, L"job");
    const custom_job_row* row = job != nullptr ? find_custom_job(job) : nullptr;
    if (row == nullptr) {
        report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::customAction");
        return;
    }
    if (descriptions_ != nullptr) {
        descriptions_->add(std::wstring(row->description));
        return;
    }
    cNode* target = folder;
    if (row->job == custom_job::processesCheck || row->job == custom_job::servicesCheck) {
        if (folder == nullptr) {
            return;
        }
        auto own = std::make_unique<cFolder>();
        own->setShortDesc(row->job == custom_job::processesCheck ? L"List of running processes" : L"Services Status");
        target = folder->appendChild(std::move(own));
    }
    actions_->customJob(row->job, target, beta_mode_);
}

void XmlProcessor::healthAction(const XmlNode& element) {
    const wchar_t* job = script_attribute(element, L"job");
    const health_job_row* row = job != nullptr ? find_health_job(job) : nullptr;
    if (row == nullptr) {
        report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::healthAction");
        return;
    }
    if (descriptions_ != nullptr) {
        descriptions_->add(std::wstring(row->description));
        return;
    }
    actions_->healthReport(row->job);
}

void XmlProcessor::enumerateAction(const XmlNode& element) {
    const wchar_t* source = script_attribute(element, L"source");
    if (source != nullptr && std::wcscmp(source, L"files") == 0) {
        actions_->enumerateFiles(script_attribute(element, L"path"), script_attribute(element, L"mask"));
    } else if (source != nullptr && std::wcscmp(source, L"registry") == 0) {
        actions_->enumerateRegistry(script_attribute(element, L"path"));
    } else {
        report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::enumerateAction");
    }
}

XmlProcessor::element_result XmlProcessor::executeAction(const XmlNode& element, cNode* folder) {
    const wchar_t* command = script_attribute(element, L"commandLine");
    if (command == nullptr) {
        report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::executeAction");
        return {true, nullptr};
    }
    auto leaf = std::make_unique<cLeaf>();
    leaf->setShortDesc(command);
    const bool visible = !(hide_ || is_true(script_attribute(element, L"hide")));
    std::shared_ptr<execute_task> task =
        actions_->runAsync(command, visible, script_attribute(element, L"archiveFilePath"), leaf.get(), submit_);
    leaf->setStatus(task ? 0 : ERROR_CALL_NOT_IMPLEMENTED);
    if (folder != nullptr) {
        folder->setStatus(0);
    }
    cLeaf* const written = leaf.get();
    // Without a report tree the leaf is the processor's until the task has ended.
    std::unique_ptr<cLeaf> own = folder == nullptr ? std::move(leaf) : nullptr;
    if (task) {
        tasks_.push_back({task, task, written, folder, std::move(own), script_item_name(element)});
    }
    return {true, std::move(leaf)};
}

} // namespace zel::support_fwk
