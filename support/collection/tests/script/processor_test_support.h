// processor_test_support.h: fakes for the collection-script processor's tests.
//
// recording_actions notes every action the processor asks for as one line of text (what it was
// given, not how it would do it); refusing_actions answers every action with error 120 (not
// supported) through a report, naming the operation and the job; error_log notes the codes and
// operation names reported; gate is a manual-reset event a fake action can wait on.
//
//   recording_actions actions;
//   error_log errors;
//   XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
//   processor.run(parse_script(L"<root><items category='logs'>...</items></root>"), L"logs", nullptr);
//   EXPECT_EQ(actions.calls(), (std::vector<std::wstring>{L"copy from=C:\\x"}));
#pragma once
#include "support/collection/script/collection_actions.h"
#include "support/collection/xml/xml_node.h"

#include "framework/core/tests/test_threads.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace collection_test {

// Its waits are test_event's: wait is a hang detector (30 s on a native machine by default).
class gate : public zel::test_support::test_event {
public:
    void open() const { set(); }
    bool wait(DWORD native_ms = 30000) const { return test_event::wait(native_ms); }
};

struct reported_error {
    int32_t code;
    std::wstring context;
    bool operator==(const reported_error&) const = default;
};

class error_log {
public:
    zel::support_fwk::error_report report();
    std::vector<reported_error> errors() const;
    std::vector<int32_t> codes() const;

private:
    mutable std::mutex lock_;
    std::vector<reported_error> errors_;
};

class recording_actions : public zel::support_fwk::collection_actions {
public:
    // Calls in the order they arrived (worker threads add theirs as they run).
    std::vector<std::wstring> calls() const;
    // The same sorted, for comparisons where tasks may run in any order.
    std::vector<std::wstring> sorted_calls() const;

    // Runs inside the copy task before it is recorded (a gate, a throw, a variable expansion).
    std::function<void(const zel::support_fwk::copy_request&)> on_copy;
    // Runs inside a custom job before it is recorded.
    std::function<void(zel::support_fwk::custom_job, cNode*)> on_custom;
    // The execute task's body: its value, or a throw.
    std::function<unsigned long(const wchar_t* command)> on_execute;

    void copyFiles(const zel::support_fwk::copy_request& request, zel::support_fwk::description_list* descriptions) override;
    void enumerateFiles(const wchar_t* path, const wchar_t* mask) override;
    void enumerateRegistry(const wchar_t* path) override;
    void healthReport(zel::support_fwk::health_job job) override;
    void customJob(zel::support_fwk::custom_job job, cNode* folder, bool betaMode) override;
    std::shared_ptr<zel::support_fwk::execute_task> runAsync(const wchar_t* commandLine, bool visible,
                                                             const wchar_t* archiveFilePath, cLeaf* leaf,
                                                             const zel::support_fwk::task_submit& submit) override;

private:
    void record(std::wstring call);

    mutable std::mutex lock_;
    std::vector<std::wstring> calls_;
};

class refusing_actions : public zel::support_fwk::collection_actions {
public:
    explicit refusing_actions(zel::support_fwk::error_report report) : report_(std::move(report)) {}

    void copyFiles(const zel::support_fwk::copy_request& request, zel::support_fwk::description_list* descriptions) override;
    void enumerateFiles(const wchar_t* path, const wchar_t* mask) override;
    void enumerateRegistry(const wchar_t* path) override;
    void healthReport(zel::support_fwk::health_job job) override;
    void customJob(zel::support_fwk::custom_job job, cNode* folder, bool betaMode) override;
    std::shared_ptr<zel::support_fwk::execute_task> runAsync(const wchar_t* commandLine, bool visible,
                                                             const wchar_t* archiveFilePath, cLeaf* leaf,
                                                             const zel::support_fwk::task_submit& submit) override;

private:
    void refuse(const std::wstring& operation) const;

    zel::support_fwk::error_report report_;
};

// The "root" element of a script text; fails the test when it does not parse.
XmlNode parse_script(const wchar_t* text);

// A report tree as indented lines: "F title", "L title status=N" (folders, leaves), for
// comparisons of whole trees.
std::vector<std::wstring> tree_lines(const cNode& root);

} // namespace collection_test
