// processor_test_support.cpp: fakes for the processor's tests (see processor_test_support.h).
#include "support/collection/tests/script/processor_test_support.h"

#include "support/collection/report/report_leaf.h"
#include "support/collection/script/xml_processor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

namespace collection_test {

using namespace zel::support_fwk;

namespace {

// Building a std::wstring from a null pointer is undefined, and the marker keeps an absent text
// distinct from an empty one.
std::wstring text_or_null(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"(null)"); }

// Serves both the health and the custom job tables: the type of job follows from the row type. The
// first matching row wins, and a job without a row gives "?".
template <class Row, size_t Count>
std::wstring job_name(const std::array<Row, Count>& rows, decltype(Row::job) job) {
    for (const Row& row : rows) {
        if (row.job == job) {
            return std::wstring(row.name);
        }
    }
    return L"?";
}

// Walks depth first, each parent before its children, and leaves out the node it is given. Kind 3
// is listed as a leaf, any other kind as a folder. A folder Top holding a leaf slow of status 0
// gives "F Top", then "  L slow status=0" indented by two spaces.
void add_tree_lines(const cNode& node, int depth, std::vector<std::wstring>& lines) {
    for (size_t i = 0; i < node.childCount(); ++i) {
        const cNode& child = *node.child(i);
        std::wstring line(depth * 2, L' ');
        line += child.kind() == 3 ? L"L " : L"F ";
        line += text_or_null(child.shortDesc());
        if (child.kind() == 3) {
            line += L" status=" + std::to_wstring(child.status());
        }
        lines.push_back(line);
        add_tree_lines(child, depth + 1, lines);
    }
}

} // namespace

// The callback keeps a pointer to this log, so the log must outlive whatever holds the report. The
// lock lets several threads report at once.
error_report error_log::report() {
    return [this](int32_t code, const std::wstring& context) {
        const std::lock_guard guard(lock_);
        errors_.push_back({code, context});
    };
}

void refusing_actions::copyFiles(const copy_request&, description_list*) { refuse(L"Files::copyFiles"); }
void refusing_actions::enumerateFiles(const wchar_t*, const wchar_t*) { refuse(L"ReportGatherer::EnumerateFiles"); }
void refusing_actions::enumerateRegistry(const wchar_t*) { refuse(L"ReportGatherer::EnumerateRegistry"); }
void refusing_actions::healthReport(health_job job) {
    refuse(L"XmlProcessor::healthAction: the job \"" + job_name(health_jobs(), job) + L"\" is refused");
}
void refusing_actions::customJob(custom_job job, cNode*, bool) {
    refuse(L"XmlProcessor::customAction: the job \"" + job_name(custom_jobs(), job) + L"\" is refused");
}
// The submit callback is not called and the leaf stays untouched, so the caller must cope with a
// null task.
std::shared_ptr<execute_task> refusing_actions::runAsync(const wchar_t*, bool, const wchar_t*, cLeaf*,
                                                         const task_submit&) {
    refuse(L"RunAsync");
    return nullptr;
}
void refusing_actions::refuse(const std::wstring& operation) const { report_(ERROR_CALL_NOT_IMPLEMENTED, operation); }

std::vector<reported_error> error_log::errors() const {
    const std::lock_guard guard(lock_);
    return errors_;
}

// Works on the copy that errors() makes under the lock. Taking lock_ here as well would deadlock,
// as std::mutex is not recursive.
std::vector<int32_t> error_log::codes() const {
    std::vector<int32_t> codes;
    for (const reported_error& error : errors()) {
        codes.push_back(error.code);
    }
    return codes;
}

std::vector<std::wstring> recording_actions::calls() const {
    const std::lock_guard guard(lock_);
    return calls_;
}

// Sorts a copy, so calls() still gives the order of arrival.
std::vector<std::wstring> recording_actions::sorted_calls() const {
    std::vector<std::wstring> sorted = calls();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Callers build the line first, so the lock is held only for the append.
void recording_actions::record(std::wstring call) {
    const std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
}

// The hook runs without the lock, so it may block while other tasks record. If it throws, neither
// the description nor the call is noted.
void recording_actions::copyFiles(const copy_request& request, description_list* descriptions) {
    if (on_copy) {
        on_copy(request);
    }
    if (descriptions != nullptr) {
        descriptions->add(L"copy " + text_or_null(request.from));
    }
    record(L"copy from=" + text_or_null(request.from) + L" sub=" + std::to_wstring(request.includeSubfolders) +
           L" mask=" + text_or_null(request.mask) + L" exclude=" + text_or_null(request.exclude) +
           L" newest=" + std::to_wstring(request.newestCount));
}

void recording_actions::enumerateFiles(const wchar_t* path, const wchar_t* mask) {
    record(L"files path=" + text_or_null(path) + L" mask=" + text_or_null(mask));
}

void recording_actions::enumerateRegistry(const wchar_t* path) { record(L"registry path=" + text_or_null(path)); }

void recording_actions::healthReport(health_job job) { record(L"health " + job_name(health_jobs(), job)); }

// The hook may add children to the folder. The line shows "none" for a null folder, but "(null)"
// for a folder without a title.
void recording_actions::customJob(custom_job job, cNode* folder, bool betaMode) {
    if (on_custom) {
        on_custom(job, folder);
    }
    record(L"custom " + job_name(custom_jobs(), job) + L" folder=" +
           (folder ? text_or_null(folder->shortDesc()) : std::wstring(L"none")) + L" beta=" + std::to_wstring(betaMode));
}

// Records the call on the caller's thread before the task is submitted, so execute lines follow
// the order of the requests, not the order in which tasks run.
std::shared_ptr<execute_task> recording_actions::runAsync(const wchar_t* commandLine, bool visible,
                                                          const wchar_t* archiveFilePath, cLeaf* leaf,
                                                          const task_submit& submit) {
    record(L"execute " + text_or_null(commandLine) + L" visible=" + std::to_wstring(visible) + L" archive=" +
           text_or_null(archiveFilePath) + L" leaf=" + std::to_wstring(leaf != nullptr));
    // The task may run after this call has returned, so it gets its own copies of the command and
    // the hook. The leaf is captured as a bare pointer and must stay alive until the task ends.
    const std::wstring command = commandLine;
    auto body = on_execute;
    auto task = zel::tasklib::make_task("zel::support_fwk::RunAsync", [body, command, leaf]() -> unsigned long {
        // The text is set before the hook runs, so the leaf has its output even when the hook
        // throws or waits. Without a hook the task returns 0.
        if (leaf != nullptr) {
            leaf->setText(L"output");
        }
        return body ? body(command.c_str()) : 0;
    });
    // The task may already be running, or be finished, by the time the caller receives it.
    submit(task, 0, false);
    return task;
}

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
// After a failed parse the test therefore goes on with an empty root.
XmlNode parse_script(const wchar_t* text) {
    XmlResults results{};
    XmlNode root = XmlNode::parseText(text, L"root", &results);
    EXPECT_FALSE(root.isEmpty()) << "script does not parse";
    return root;
}

// The root gets no line of its own; its children start at depth 0, and a root without children
// gives an empty list.
std::vector<std::wstring> tree_lines(const cNode& root) {
    std::vector<std::wstring> lines;
    add_tree_lines(root, 0, lines);
    return lines;
}

} // namespace collection_test
