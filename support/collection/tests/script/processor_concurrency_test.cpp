// processor_concurrency_test.cpp: the description list, the variable table and the counts of
// script element handles used from the walking thread and many tasks at once; the tasks that
// still write into a folder when an exception takes the folder away.
#include "support/collection/tests/script/processor_test_support.h"

#include "support/collection/script/script_environment.h"
#include "support/collection/script/xml_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace zel::support_fwk;
using collection_test::error_log;
using collection_test::gate;
using collection_test::parse_script;
using collection_test::recording_actions;

constexpr int rounds = 10;
constexpr int groups = 20;

// Per group: a variable, then two copies that use it, a health report and a copy that uses
// the variable of the group before (stored while earlier tasks may still expand).
std::wstring stress_script() {
    std::wstring script = L"<root><items category='logs'>";
    for (int i = 0; i < groups; ++i) {
        const std::wstring n = std::to_wstring(i);
        script += L"<variable name='%Stress" + n + L"%' source='registry' path='HKEY_LOCAL_MACHINE\\SOFTWARE\\CaseloomNone' "
                  L"value='v' type='REG_SZ' default='value" + n + L"'/>";
        script += L"<item action='copyFile' from='%Stress" + n + L"%\\a'/>";
        script += L"<item shortDesc='group'><item action='copyFile' from='%Stress" + n + L"%\\b'/>";
        script += L"<item action='health' job='pingReport'/></item>";
        script += L"<item action='copyFile' from='%Stress" + std::to_wstring(i == 0 ? 0 : i - 1) + L"%\\c'/>";
    }
    return script + L"</items></root>";
}

TEST(processor_concurrency, describe_lines_variables_and_element_handles_stay_consistent) {
    const int32_t nodes_before = XmlNode::liveNodes();
    {
        const XmlNode script = parse_script(stress_script().c_str());
        for (int round = 0; round < rounds; ++round) {
            recording_actions actions;
            std::atomic<int> bad_expansions{0};
            actions.on_copy = [&](const copy_request& request) {
                const std::wstring expanded = Environment::instance()->expand(request.from);
                if (expanded.rfind(L"value", 0) != 0) {
                    ++bad_expansions;
                }
            };
            error_log errors;
            description_list lines;
            {
                XmlProcessor processor(false, false, &lines, {&actions, errors.report()});
                processor.run(script, L"logs", nullptr);
            }
            EXPECT_EQ(lines.size(), static_cast<size_t>(groups * 4));
            EXPECT_EQ(actions.calls().size(), static_cast<size_t>(groups * 3));
            EXPECT_EQ(bad_expansions.load(), 0);
            EXPECT_TRUE(errors.errors().empty());
        }
    }
    // Every handle the tasks held was given back.
    EXPECT_EQ(XmlNode::liveNodes(), nodes_before);
}

TEST(processor_concurrency, variables_change_while_tasks_expand) {
    auto environment = Environment::instance();
    environment->setVariable(L"%StressChanging%", L"v0");
    recording_actions actions;
    std::atomic<int> bad_expansions{0};
    actions.on_copy = [&](const copy_request&) {
        for (int i = 0; i < 50; ++i) {
            const std::wstring expanded = environment->expand(L"%StressChanging%\\x");
            if (expanded.size() < 4 || expanded[0] != L'v') {
                ++bad_expansions;
            }
        }
    };
    std::wstring script = L"<root><items category='logs'>";
    for (int i = 0; i < 30; ++i) {
        script += L"<item action='copyFile' from='x'/>";
        script += L"<variable name='%StressChanging%' source='registry' path='HKEY_LOCAL_MACHINE\\SOFTWARE\\CaseloomNone' "
                  L"value='v' type='REG_SZ' default='v" + std::to_wstring(i) + L"'/>";
    }
    script += L"</items></root>";
    XmlProcessor processor(false, false, nullptr, {&actions});
    processor.run(parse_script(script.c_str()), L"logs", nullptr);
    EXPECT_EQ(actions.calls().size(), 30u);
    EXPECT_EQ(bad_expansions.load(), 0);
    EXPECT_EQ(environment->variable(L"%StressChanging%"), std::optional<std::wstring>(L"v29"));
}

// A report node that notes, when its folder destroys it, whether the command task had ended.
class witness final : public cNode {
public:
    witness(const std::atomic<bool>& task_ended, std::atomic<int>& seen, const gate& gone)
        : task_ended_(task_ended), seen_(seen), gone_(gone) {}
    ~witness() override {
        seen_.store(task_ended_.load() ? 1 : 0);
        gone_.open();
    }

private:
    const std::atomic<bool>& task_ended_;
    std::atomic<int>& seen_;
    const gate& gone_;
};

TEST(processor_concurrency, an_exception_leaves_run_only_after_the_tasks_that_write_into_its_folder) {
    recording_actions actions;
    gate thrown;
    gate folder_gone;
    std::atomic<bool> task_ended{false};
    std::atomic<int> seen{-1};
    // The command's task is still running when the walk fails; it ends soon after unless the
    // folder (with its leaf) goes first.
    actions.on_execute = [&](const wchar_t*) -> unsigned long {
        thrown.wait();
        folder_gone.wait(200);
        task_ended.store(true);
        return 0;
    };
    actions.on_custom = [&](custom_job, cNode* folder) {
        folder->appendChild(std::make_unique<witness>(task_ended, seen, folder_gone));
    };
    const error_report failing_report = [&](int32_t, const std::wstring& context) {
        if (context == L"XmlProcessor::processElement") {
            thrown.open();
            throw std::runtime_error("the report failed");
        }
    };
    cNode root;
    {
        XmlProcessor processor(false, false, nullptr, {&actions, failing_report});
        EXPECT_THROW(processor.run(parse_script(LR"(<root><items category='info'><item shortDesc='Top'>
                                                   <item action='execute' commandLine='slow'/>
                                                   <item action='custom' job='systemInfo'/>
                                                   <unknown/>
                                               </item></items></root>)"),
                                   L"info", &root),
                     std::runtime_error);
    }
    EXPECT_EQ(seen.load(), 1) << "the folder went while its command's task still ran";
}

} // namespace
