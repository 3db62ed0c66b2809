// xml_processor.h: the collection-script processor, which walks one category of the script.
//
// run finds the "items" element of the category and walks its elements in document order.
// Each element passes its filters first ("betaUpload": "no" drops it in beta mode, "yes"
// outside it; "os": the running release must be listed), then "item" elements start their
// action and "variable" elements store a script variable. copyFile, enumerate and health items
// become tasks on the global worker pool; custom jobs and the start of execute commands run on
// the calling thread. run returns once every queued task has ended, waited for in queuing order;
// an exception leaves it only after that wait too, before the folders the tasks write into go.
//
// With a report root, each top-level element becomes a folder titled by its "shortDesc" (its own
// action does not run), nested items with an action run it without being filtered, and nested
// items without one become sub-folders. Without a root, actions run wherever they stand and
// nothing is attached. In describe mode (a description list given) nothing is collected: custom
// jobs, health reports and copies add a line saying what they would collect.
//
// A failing element never stops a run: unknown names, missing attributes and caught errors are
// reported (by default to "support.log" as "Win32 error: ...", a caught error with the item it
// ended) and the walk goes on. After the wait, every execute leaf's STATUS is its task's outcome,
// and an execute task that an error ended is reported as well. An error that is a full disk
// marks the package (package_disk_full.h): the item wrote only what the package is to hold.
//
//   zel::support_fwk::XmlProcessor processor(false, silent, nullptr);
//   processor.run(scriptRoot, L"info", &reportRoot);
#pragma once
#include "support/collection/script/collection_actions.h"
#include "support/collection/operating_system.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/xml/xml_node.h"

#include "framework/tasks/task/basic_task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::support_fwk {

// What the processor reaches outside itself; an unset member takes the process's own.
struct processor_hooks {
    collection_actions* actions = nullptr;            // the action bodies (make_script_actions)
    error_report report;                              // support_log_win32_error
    task_submit submit;                               // module task container, global pool (also
                                                      // for the tasks of execute items)
    std::optional<OperatingSystem::Id> os;            // the release "os" filters test (currentOs)
};

class XmlProcessor {
public:
    static constexpr const char* task_name = "zel::support_fwk::XmlProcessor::processItem";
    static constexpr uint32_t task_option = 0x400000;

    XmlProcessor(bool betaMode, bool hide, description_list* descriptions, processor_hooks hooks = {});
    // Waits for tasks still queued (they hold this processor).
    ~XmlProcessor();
    XmlProcessor(const XmlProcessor&) = delete;
    XmlProcessor& operator=(const XmlProcessor&) = delete;

    // Runs the category of the script's "root" element to its end, waiting included. The root,
    // when given, receives the top-level folders.
    void run(const XmlNode& itemsParent, const wchar_t* category, cNode* root);

    // Stores the registry value a "variable" element names (see processor_variables.cpp).
    void processVariable(const XmlNode& element);

    // The report root of the run in progress (the protection check searches it); null between
    // runs.
    static cNode* currentReportRoot() noexcept;

private:
    enum class queued_action { copyFile, health, enumerate };

    // A queued task, and for an execute item the leaf whose STATUS its outcome sets.
    struct queued_task {
        std::shared_ptr<tasklib::runnable> task;
        std::shared_ptr<execute_task> execute;
        cLeaf* leaf = nullptr;
        cNode* folder = nullptr;
        std::unique_ptr<cLeaf> ownLeaf; // an execute leaf outside any report tree
        std::wstring item;              // the execute item as the log names it
    };

    // processElement's and processItem's answer: not handled, handled, or handled with a node
    // to attach.
    struct element_result {
        bool handled = false;
        std::unique_ptr<cNode> node;
    };

    std::unique_ptr<cNode> processNode(const XmlNode& element);
    bool isIncluded(const XmlNode& element);
    element_result processElement(const XmlNode& element, cNode* folder);
    element_result processItem(const XmlNode& element, cNode* folder);
    element_result dispatchItem(const XmlNode& element, cNode* folder);
    void queueTask(queued_action action, const XmlNode& element);
    void runQueued(queued_action action, const XmlNode& element);
    void copyFileAction(const XmlNode& element);
    void customAction(const XmlNode& element, cNode* folder);
    void healthAction(const XmlNode& element);
    void enumerateAction(const XmlNode& element);
    element_result executeAction(const XmlNode& element, cNode* folder);
    void readVariable(const XmlNode& element);
    // Waits for every queued task in queuing order; then, when asked, sets the execute leaves'
    // STATUS from their tasks.
    void waitForTasks(bool setStatuses);
    void forgetRoot() noexcept;
    // Logs the error that ended the item (named as script_item_name names it) and marks the
    // package when it was a full disk.
    void reportCaught(const std::exception_ptr& failure, const std::wstring& item) const;

    bool beta_mode_;
    bool hide_;
    cNode* root_ = nullptr;
    std::vector<queued_task> tasks_;
    description_list* descriptions_;
    std::unique_ptr<collection_actions> own_actions_;
    collection_actions* actions_;
    error_report report_;
    task_submit submit_;
    std::optional<OperatingSystem::Id> os_;
};

} // namespace zel::support_fwk
