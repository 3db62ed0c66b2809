// xml_processor_test.cpp: the collection-script processor walking small scripts with fake
// actions: filters, nesting under a report root, name rules, reported script errors, describe
// mode, failing elements, execute outcomes and the shape of its tasks.
#include "support/collection/tests/script/processor_test_support.h"

#include "support/collection/package/package_disk_full.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/script/xml_processor.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/queues/module_task_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <new>
#include <tuple>
#include <stdexcept>
#include <thread>

#include <windows.h>

namespace {

using namespace zel::support_fwk;
using collection_test::error_log;
using collection_test::gate;
using collection_test::parse_script;
using collection_test::recording_actions;
using collection_test::refusing_actions;
using collection_test::reported_error;
using collection_test::tree_lines;

// The code reported for script elements and attribute values that the processor does not
// recognise; its value, 120, also shows up as a leaf status further down.
constexpr int32_t not_supported = ERROR_CALL_NOT_IMPLEMENTED;

// Takes a copy, so the caller's list keeps its order. Queued tasks may end in any order, and lists
// that they fill can be compared only after sorting.
std::vector<std::wstring> sorted(std::vector<std::wstring> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Orders by code and then by context, so that errors with equal codes still have one fixed place;
// -1 comes before the positive system codes.
std::vector<reported_error> sorted(std::vector<reported_error> errors) {
    std::sort(errors.begin(), errors.end(), [](const reported_error& a, const reported_error& b) {
        return std::tie(a.code, a.context) < std::tie(b.code, b.context);
    });
    return errors;
}

// The table fills these members by position, so a new one belongs at the end or every row must be
// changed. The calls and errors have to be written in sorted order, since the test sorts what it
// recorded and compares the lists directly.
struct script_case {
    const char* name;
    const wchar_t* script;
    const wchar_t* category;
    bool with_root;
    bool beta = false;
    std::optional<OperatingSystem::Id> os = OperatingSystem::win10;
    std::vector<std::wstring> calls;   // sorted
    std::vector<std::wstring> tree;    // depth-first, only with a root
    std::vector<reported_error> errors; // sorted
};

// Under a root, "System" becomes a folder and its own systemInfo job does not run, while its
// children do, betaUpload='yes' included. Without a root it is the other way round: systemInfo
// runs and its children are not visited, and "Logs", which has no action, is walked with the
// filters on, so only C:\all is copied.
const wchar_t* const nesting_script = LR"(<root><items category='info'>
    <item shortDesc='System' action='custom' job='systemInfo'>
        <item shortDesc='nested' action='custom' job='networkStatus'/>
        <item shortDesc='Group'>
            <item action='health' job='pingReport'/>
        </item>
        <item shortDesc='Empty group'/>
        <item action='copyFile' from='C:\beta' betaUpload='yes'/>
    </item>
    <item shortDesc='Logs'>
        <item action='copyFile' from='C:\logs' betaUpload='yes'/>
        <item action='copyFile' from='C:\all'/>
    </item>
</items></root>)";

// Outside beta mode only 'yes' is left out, so A, B, D and E are copied. In beta mode only 'no' is
// left out, so B, C, D and E are. The match is by exact case, which is why 'No' passes in both
// modes, as do an empty and a missing attribute.
const wchar_t* const beta_script = LR"(<root><items category='logs'>
    <item action='copyFile' from='A' betaUpload='no'/>
    <item action='copyFile' from='B' betaUpload='No'/>
    <item action='copyFile' from='C' betaUpload='yes'/>
    <item action='copyFile' from='D' betaUpload=''/>
    <item action='copyFile' from='E'/>
</items></root>)";

// An open range such as 'win7-' includes its named end and what follows. Names match in any case,
// and an empty list entry, as in 'win7;;win8', is skipped. The reversed range 'win10-xp' selects
// neither tested release. An unknown name excludes its item and is reported once, while an os
// attribute without a value does not filter.
const wchar_t* const os_script = LR"(<root><items category='logs'>
    <item action='copyFile' from='win7-' os='win7-'/>
    <item action='copyFile' from='-win8' os='-win8'/>
    <item action='copyFile' from='win10-xp' os='win10-xp'/>
    <item action='copyFile' from='WIN7' os='WIN7'/>
    <item action='copyFile' from='win8;win10' os='win8;win10'/>
    <item action='copyFile' from='three pieces' os='win7-win8-win10'/>
    <item action='copyFile' from='double' os='win7;;win8'/>
    <item action='copyFile' from='unknown' os='win2000'/>
    <item action='copyFile' from='no os value' os/>
</items></root>)";

// The items element, its category and attribute names match in any case; child element names and
// action, job and source values do not. Of two from attributes the first wins. A newestCount of
// 'abc' gives 0, '  -5' gives -5, and a missing one gives 2147483647, the largest int. For
// includeSubfolders 'TRUE' counts as set and 'yes' does not.
const wchar_t* const names_script = LR"(<root><ITEMS Category='LOGS'>
    <item ACTION='copyFile' FROM='upper' includeSubfolders='TRUE' newestCount='abc' MASK='*.log' exclude='x.log'/>
    <item action='copyFile' from='first of two' from='ignored' newestCount='  -5'/>
    <item action='copyFile' from='newest missing' includeSubfolders='yes'/>
    <Item action='copyFile' from='element name case'/>
    <item action='CopyFile' from='action case'/>
    <item action='enumerate' source='files' path='C:\p' mask='*.txt'/>
    <item action='enumerate' source='registry' path='HKEY_LOCAL_MACHINE\SOFTWARE\X'/>
    <item action='enumerate' source='Files' path='C:\q'/>
    <item action='enumerate' path='C:\no source'/>
    <item action='custom' job='SystemInfo'/>
    <item action='custom'/>
    <item action='health' job='nope'/>
    <item action='health'/>
    <item action='execute'/>
    <variable name='%V%' source='Registry' path='HKEY_LOCAL_MACHINE\SOFTWARE\X' value='v' type='REG_SZ'/>
    <other/>
    <item>
        <item action='health' job='netStatReport'/>
    </item>
</ITEMS></root>)";

class processor_scripts : public testing::TestWithParam<script_case> {};

TEST_P(processor_scripts, runs_what_the_script_selects) {
    const script_case& c = GetParam();
    recording_actions actions;
    error_log errors;
    cNode root;
    {
        // The inner block destroys the processor before the results are read, while the actions,
        // the error log and the root it was given live on.
        XmlProcessor processor(c.beta, false, nullptr, {&actions, errors.report(), {}, c.os});
        processor.run(parse_script(c.script), c.category, c.with_root ? &root : nullptr);
    }
    EXPECT_EQ(actions.sorted_calls(), c.calls);
    EXPECT_EQ(tree_lines(root), c.tree);
    EXPECT_EQ(sorted(errors.errors()), c.errors);
}

// In the last row each script error is listed by the method that reports it: two unknown elements
// (Item, other), one unknown action, two wrong or missing values each for custom, enumerate and
// health, one execute without a command and one variable with a wrong source, eleven in all. None
// of them stops the elements that follow.
const script_case script_cases[] = {
    {"category missing", nesting_script, L"minidumps", true, false, OperatingSystem::win10, {}, {}, {}},
    {"top-level items under a root become folders; nested actions run unfiltered",
     nesting_script,
     L"info",
     true,
     false,
     OperatingSystem::win10,
     {L"copy from=C:\\all sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=C:\\beta sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=C:\\logs sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"custom networkStatus folder=System beta=0", L"health pingReport"},
     {L"F System", L"  F Group", L"  F Empty group", L"F Logs"},
     {}},
    {"without a root top-level actions run and grouping items are walked through the filters",
     nesting_script,
     L"info",
     false,
     false,
     OperatingSystem::win10,
     {L"copy from=C:\\all sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"custom systemInfo folder=none beta=0"},
     {},
     {}},
    {"beta filters outside beta mode", beta_script, L"logs", false, false, OperatingSystem::win10,
     {L"copy from=A sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=B sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=D sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=E sub=0 mask=(null) exclude=(null) newest=2147483647"},
     {},
     {}},
    {"beta filters in beta mode", beta_script, L"logs", false, true, OperatingSystem::win10,
     {L"copy from=B sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=C sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=D sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=E sub=0 mask=(null) exclude=(null) newest=2147483647"},
     {},
     {}},
    {"os filters on win7", os_script, L"logs", false, false, OperatingSystem::win7,
     {L"copy from=-win8 sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=WIN7 sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=double sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=no os value sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=three pieces sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=win7- sub=0 mask=(null) exclude=(null) newest=2147483647"},
     {},
     {{not_supported, L"XmlProcessor::isIncluded"}}},
    {"os filters on win10", os_script, L"logs", false, false, OperatingSystem::win10,
     {L"copy from=no os value sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=win7- sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=win8;win10 sub=0 mask=(null) exclude=(null) newest=2147483647"},
     {},
     {{not_supported, L"XmlProcessor::isIncluded"}}},
    {"os filters on a release without a name", os_script, L"logs", false, false, OperatingSystem::none,
     {L"copy from=no os value sub=0 mask=(null) exclude=(null) newest=2147483647"},
     {},
     {{not_supported, L"XmlProcessor::isIncluded"}}},
    {"name rules and script errors",
     names_script,
     L"logs",
     false,
     false,
     OperatingSystem::win10,
     {L"copy from=first of two sub=0 mask=(null) exclude=(null) newest=-5",
      L"copy from=newest missing sub=0 mask=(null) exclude=(null) newest=2147483647",
      L"copy from=upper sub=1 mask=*.log exclude=x.log newest=0", L"files path=C:\\p mask=*.txt",
      L"health netStatReport", L"registry path=HKEY_LOCAL_MACHINE\\SOFTWARE\\X"},
     {},
     {{not_supported, L"XmlProcessor::customAction"},
      {not_supported, L"XmlProcessor::customAction"},
      {not_supported, L"XmlProcessor::enumerateAction"},
      {not_supported, L"XmlProcessor::enumerateAction"},
      {not_supported, L"XmlProcessor::executeAction"},
      {not_supported, L"XmlProcessor::healthAction"},
      {not_supported, L"XmlProcessor::healthAction"},
      {not_supported, L"XmlProcessor::processElement"},
      {not_supported, L"XmlProcessor::processElement"},
      {not_supported, L"XmlProcessor::processItem"},
      {not_supported, L"XmlProcessor::processVariable"}}},
};

INSTANTIATE_TEST_SUITE_P(table, processor_scripts, testing::ValuesIn(script_cases),
                         [](const testing::TestParamInfo<script_case>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so
                             // "category missing" becomes "category_missing". Names must also stay
                             // different after this change. The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

TEST(processor_tree, unrecognised_names_under_a_root_become_sub_folders) {
    recording_actions actions;
    error_log errors;
    cNode root;
    XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
    processor.run(parse_script(LR"(<root><items category='info'><item shortDesc='Top'>
        <item shortDesc='Typo' action='CopyFile' from='x'/>
        <thing shortDesc='Other element'/>
        <item shortDesc='Hidden' betaUpload='yes'/>
    </item></items></root>)"),
                  L"info", &root);
    // The misspelt action and the foreign element are both reported and still become folders. The
    // third child has no action, so its betaUpload='yes' filters it out without an error, unlike
    // the nested copy items of nesting_script, which run in spite of the same attribute.
    EXPECT_EQ(tree_lines(root), (std::vector<std::wstring>{L"F Top", L"  F Typo", L"  F Other element"}));
    EXPECT_EQ(errors.codes(), (std::vector<int32_t>{not_supported, not_supported}));
    EXPECT_TRUE(actions.calls().empty());
}

TEST(processor_describe, lists_what_would_be_collected_and_collects_nothing) {
    recording_actions actions;
    error_log errors;
    description_list lines;
    const std::wstring variable_name = L"%DescribeModeVariable%";
    {
        // Passing a description list is what turns describe mode on; with a null pointer in this
        // place the same script would run its actions.
        XmlProcessor processor(false, false, &lines, {&actions, errors.report()});
        // The item with the unknown action is not reported in this mode, but its child is still
        // walked, which is where the "network status" line comes from. The enumerate and execute
        // items add no line here.
        processor.run(parse_script(LR"(<root><items category='logs'>
            <item action='custom' job='systemInfo'/>
            <item action='custom' job='protectionCheck'/>
            <item action='health' job='pingReport'/>
            <item action='health' job='msInfoReport'/>
            <item action='copyFile' from='C:\logs'/>
            <item action='enumerate' source='files' path='C:\p'/>
            <item action='execute' commandLine='cmd'/>
            <item action='bogus'>
                <item action='custom' job='networkStatus'/>
            </item>
            <variable name='%DescribeModeVariable%' source='registry' path='HKEY_LOCAL_MACHINE\SOFTWARE\CaseloomNoSuchKey' value='v' type='REG_SZ' default='stored'/>
        </items></root>)"),
                      L"logs", nullptr);
    }
    const std::vector<std::wstring> described = lines.lines();
    // Custom lines come from the walking thread in script order.
    ASSERT_GE(described.size(), 3u);
    const std::vector<std::wstring> customs{L"basic system information (OS version, CPU, RAM)",
                                            L"Velmora protection status", L"network status"};
    std::vector<std::wstring> custom_seen;
    // Picks out the custom lines in the order they were written, since lines from other items may
    // stand between them.
    std::copy_if(described.begin(), described.end(), std::back_inserter(custom_seen), [&](const std::wstring& line) {
        return std::find(customs.begin(), customs.end(), line) != customs.end();
    });
    // Compared without sorting, because the order matters here; the full list below is compared
    // sorted, because its other lines have no fixed place.
    EXPECT_EQ(custom_seen, customs);
    EXPECT_EQ(sorted(described), sorted({L"basic system information (OS version, CPU, RAM)", L"Velmora protection status",
                                         L"network status", L"report of ping", L"report of Microsoft info",
                                         L"copy C:\\logs"}));
    // Only the copy body was asked (it writes its own description); nothing else ran.
    EXPECT_EQ(actions.calls(), (std::vector<std::wstring>{
                                   L"copy from=C:\\logs sub=0 mask=(null) exclude=(null) newest=2147483647"}));
    EXPECT_TRUE(errors.errors().empty());
    // Variables are stored even in describe mode. The key does not exist, so the default "stored"
    // is taken; descriptions of later items could otherwise not expand the name.
    EXPECT_EQ(Environment::instance()->variable(variable_name.c_str()), std::optional<std::wstring>(L"stored"));
}

TEST(processor_failures, a_failing_element_never_stops_the_run) {
    recording_actions actions;
    error_log errors;
    // The three failures cover the kinds the processor must survive: an error with a system code,
    // an exception of the standard library and an error that carries no system code.
    actions.on_custom = [](custom_job job, cNode* folder) {
        if (job == custom_job::systemInfo) {
            // Added before the throw to show that a failing job's partial results stay in the
            // tree.
            folder->appendChild(std::make_unique<cFolder>())->setShortDesc(L"added before the failure");
            throw zel::exceptions::error(ERROR_ACCESS_DENIED, "denied");
        }
        if (job == custom_job::networkStatus) {
            throw std::out_of_range("invalid map<K, T> key");
        }
        if (job == custom_job::installedDevices) {
            throw zel::exceptions::error("no system code");
        }
    };
    cNode root;
    XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
    processor.run(parse_script(LR"(<root><items category='info'><item shortDesc='Jobs'>
        <item action='custom' job='systemInfo'/>
        <item action='custom' job='networkStatus'/>
        <item action='custom' job='installedDevices'/>
        <item action='custom' job='autorunsCheck'/>
        <variable name='%Bad%' source='registry' path='HKEY_LOCAL_MACHINE' value='v' type='REG_SZ'/>
        <variable name='%Bad%' source='registry' path='HKLM\SOFTWARE' value='v' type='REG_SZ'/>
        <variable name='%Bad%' source='registry' path='HKEY_LOCAL_MACHINE\SOFTWARE' value='v' type='REG_DWORD'/>
        <variable name='%Bad%' source='registry' value='v' type='REG_SZ'/>
    </item></items></root>)"),
                  L"info", &root);
    EXPECT_EQ(tree_lines(root), (std::vector<std::wstring>{L"F Jobs", L"  F added before the failure"}));
    // The failing jobs threw before they were recorded; the job after them still ran.
    EXPECT_EQ(actions.calls(), (std::vector<std::wstring>{L"custom autorunsCheck folder=Jobs beta=0"}));
    // Errors without a system code are reported too, with code -1.
    EXPECT_EQ(errors.codes(), (std::vector<int32_t>{ERROR_ACCESS_DENIED, -1, -1, ERROR_BAD_FORMAT, ERROR_INVALID_DATA,
                                                     not_supported, not_supported}));
}

TEST(processor_failures, a_failing_queued_task_is_reported_and_the_others_still_run) {
    recording_actions actions;
    error_log errors;
    actions.on_copy = [](const copy_request& request) {
        // Wrapped in a wstring because comparing the two raw pointers would compare addresses and
        // not texts.
        if (std::wstring(request.from) == L"denied") {
            throw zel::exceptions::error(ERROR_ACCESS_DENIED, "denied by the test");
        }
        if (std::wstring(request.from) == L"broken") {
            throw std::runtime_error("no code");
        }
    };
    XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
    processor.run(parse_script(LR"(<root><items category='logs'>
        <item action='copyFile' from='denied'/>
        <item action='copyFile' from='broken'/>
        <item action='copyFile' from='fine'/>
    </items></root>)"),
                  L"logs", nullptr);
    EXPECT_EQ(actions.calls(), (std::vector<std::wstring>{
                                   L"copy from=fine sub=0 mask=(null) exclude=(null) newest=2147483647"}));
    // Each line names the item that failed.
    EXPECT_EQ(sorted(errors.errors()), (std::vector<reported_error>{{-1, L"copyFile 'broken': no code"},
                                                                    {ERROR_ACCESS_DENIED, L"copyFile 'denied': denied by the test"}}));
}

// An item that runs out of memory (an export too large to hold) says which item it was.
TEST(processor_failures, a_task_out_of_memory_names_its_item) {
    recording_actions actions;
    error_log errors;
    actions.on_copy = [](const copy_request&) { throw std::bad_alloc(); };
    XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
    processor.run(parse_script(LR"(<root><items category='logs'><item action='copyFile' from='C:\big\*.log'/></items></root>)"),
                  L"logs", nullptr);
    // bad_alloc is given a system code of its own, not the -1 of other standard exceptions, and
    // the from text is quoted before any expansion.
    EXPECT_EQ(errors.errors(),
              (std::vector<reported_error>{{ERROR_NOT_ENOUGH_MEMORY, L"copyFile 'C:\\big\\*.log': std::bad_alloc"}}));
}

// A job writes only what the package is to hold: when that fails for a full disk the package
// lacks it, while a job that fails for another reason leaves the package whole.
TEST(processor_failures, a_job_that_meets_a_full_disk_marks_the_package) {
    // Windows has two codes for a full disk, and both must mark the package; other codes are only
    // reported.
    const std::pair<DWORD, bool> rows[] = {{ERROR_DISK_FULL, true},
                                           {ERROR_HANDLE_DISK_FULL, true},
                                           {ERROR_ACCESS_DENIED, false},
                                           {ERROR_FILE_NOT_FOUND, false}};
    for (const auto& [code, marked] : rows) {
        // The mark belongs to the process and stays set until it is cleared. Without this call the
        // true of the first two rows would carry over and break the rows that expect false.
        clear_package_disk_full();
        recording_actions actions;
        error_log errors;
        actions.on_copy = [code = code](const copy_request&) { throw zel::exceptions::error(code, "the report's file"); };
        XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
        processor.run(parse_script(L"<root><items category='logs'><item action='copyFile' from='x'/></items></root>"),
                      L"logs", nullptr);
        EXPECT_EQ(errors.codes(), (std::vector<int32_t>{static_cast<int32_t>(code)}));
        // Read after run has returned, which is after the queued copy has ended; any earlier the
        // mark might not be set yet.
        EXPECT_EQ(package_disk_full(), marked) << code;
    }
    clear_package_disk_full();
}

TEST(processor_custom, process_and_service_lists_get_their_own_folders) {
    recording_actions actions;
    cNode root;
    cNode* seen_root = nullptr;
    // Replaces the job's body with a look at the current root, which can be seen only while a job
    // is running.
    actions.on_custom = [&](custom_job, cNode*) { seen_root = XmlProcessor::currentReportRoot(); };
    {
        XmlProcessor processor(true, false, nullptr, {&actions});
        processor.run(parse_script(LR"(<root><items category='info'><item shortDesc='Processes'>
            <item action='custom' job='processesCheck'/>
            <item action='custom' job='servicesCheck'/>
            <item action='custom' job='velmoraDump'/>
        </item></items></root>)"),
                      L"info", &root);
    }
    // The process and service jobs each get a new child folder with a fixed name. velmoraDump gets
    // no folder of its own and writes straight into "Processes", as its recorded folder shows.
    EXPECT_EQ(tree_lines(root),
              (std::vector<std::wstring>{L"F Processes", L"  F List of running processes", L"  F Services Status"}));
    EXPECT_EQ(actions.calls(), (std::vector<std::wstring>{L"custom processesCheck folder=List of running processes beta=1",
                                                          L"custom servicesCheck folder=Services Status beta=1",
                                                          L"custom velmoraDump folder=Processes beta=1"}));
    // Jobs find the tree through the current report root while the run goes on; afterwards
    // it points nowhere, since the application deletes the tree.
    EXPECT_EQ(seen_root, &root);
    // A pointer left over from the run would dangle once its owner deletes the tree.
    EXPECT_EQ(XmlProcessor::currentReportRoot(), nullptr);
}

TEST(processor_execute, leaves_carry_their_tasks_outcome_after_the_wait) {
    recording_actions actions;
    // The returned number stands for the command's exit code, and a throw for a command that could
    // not be run. Those two cases end before the call is recorded, so only "fine" and "seven"
    // appear among the calls.
    actions.on_execute = [](const wchar_t* command) -> unsigned long {
        if (std::wstring(command) == L"fails") {
            throw zel::exceptions::error(ERROR_FILE_NOT_FOUND, "Unable to create process");
        }
        if (std::wstring(command) == L"throws") {
            throw std::runtime_error("no code");
        }
        return std::wstring(command) == L"seven" ? 7 : 0;
    };
    cNode root;
    error_log errors;
    XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
    processor.run(parse_script(LR"(<root><items category='info'>
        <item shortDesc='Ok'><item action='execute' commandLine='fine' hide='TRUE' archiveFilePath='Tools\out.txt'/></item>
        <item shortDesc='Bad'>
            <item action='execute' commandLine='seven'/>
            <item action='execute' commandLine='fails'/>
            <item action='execute' commandLine='throws'/>
        </item>
    </items></root>)"),
                  L"info", &root);
    // A leaf takes the command's answer as its status, 7 for "seven". An error with a system code
    // leaves that code, here 2 for a file that was not found, and an exception without one leaves
    // 574. Zero therefore means that the command ran and answered 0.
    EXPECT_EQ(tree_lines(root), (std::vector<std::wstring>{L"F Ok", L"  L fine status=0", L"F Bad", L"  L seven status=7",
                                                           L"  L fails status=2", L"  L throws status=574"}));
    EXPECT_EQ(root.child(0)->status(), 0);
    // The folder holds leaves with 7, 2 and 574 and answers 7, the status of its first leaf,
    // neither the highest nor the last.
    EXPECT_EQ(root.child(1)->status(), 7);
    // Indexed without sorting, so the execute items must have run in script order. hide='TRUE'
    // gives visible=0, and without the attribute the command is shown.
    EXPECT_EQ(actions.calls()[0], L"execute fine visible=0 archive=Tools\\out.txt leaf=1");
    EXPECT_EQ(actions.calls()[1], L"execute seven visible=1 archive=(null) leaf=1");
    // The two that an error ended are named in the log; the value 7 is only the command's answer.
    EXPECT_EQ(sorted(errors.errors()), (std::vector<reported_error>{{-1, L"execute 'throws': no code"},
                                                                    {ERROR_FILE_NOT_FOUND,
                                                                     L"execute 'fails': Unable to create process"}}));
}

// An execute item writes only what the package is to hold (the tool it unpacks, the output it
// keeps): an error that is a full disk leaves the package without it.
TEST(processor_execute, an_item_that_meets_a_full_disk_marks_the_package) {
    const std::pair<DWORD, bool> rows[] = {{ERROR_DISK_FULL, true},
                                           {ERROR_HANDLE_DISK_FULL, true},
                                           {ERROR_ACCESS_DENIED, false}};
    for (const auto& [code, marked] : rows) {
        // As with the copy jobs, the mark outlives a run and has to be reset for each row.
        clear_package_disk_full();
        recording_actions actions;
        error_log errors;
        actions.on_execute = [code = code](const wchar_t*) -> unsigned long {
            throw zel::exceptions::error(code, "set_file_content");
        };
        cNode root;
        XmlProcessor processor(false, false, nullptr, {&actions, errors.report()});
        processor.run(parse_script(LR"(<root><items category='info'><item shortDesc='Tools'>
            <item action='execute' commandLine='%IDR_BIN_BOOTROLL% /save %OutputFilePath%' archiveFilePath='Tools\Listing.exec'/>
        </item></items></root>)"),
                      L"info", &root);
        // When an archive path is given, the context names it first and puts the command line in
        // parentheses, with its placeholders unexpanded. Without one, the command alone identifies
        // the item.
        EXPECT_EQ(errors.errors(), (std::vector<reported_error>{
                                       {static_cast<int32_t>(code),
                                        L"execute 'Tools\\Listing.exec' (%IDR_BIN_BOOTROLL% /save %OutputFilePath%): "
                                        L"set_file_content"}}));
        EXPECT_EQ(package_disk_full(), marked) << code;
    }
    clear_package_disk_full();
}

TEST(processor_execute, the_hide_flag_hides_every_command_and_runs_without_a_tree) {
    recording_actions actions;
    // The second argument is the hide flag. It outweighs the item's own hide='no', so the command
    // is recorded with visible=0.
    XmlProcessor processor(false, true, nullptr, {&actions});
    processor.run(parse_script(LR"(<root><items category='logs'>
        <item action='execute' commandLine='shown' hide='no'/>
    </items></root>)"),
                  L"logs", nullptr);
    // Even without a report root the action is handed a leaf, so an execute body can write its
    // outcome without asking whether there is a tree.
    EXPECT_EQ(actions.calls(), (std::vector<std::wstring>{L"execute shown visible=0 archive=(null) leaf=1"}));
}

TEST(processor_execute, refused_actions_report_their_code_and_job) {
    error_log errors;
    cNode root;
    // Gets the same error log as the processor, since a refusal may be reported by either of them.
    // It is declared first so that it outlives the processor that points to it.
    refusing_actions refusing(errors.report());
    XmlProcessor processor(false, false, nullptr, {&refusing, errors.report()});
    processor.run(parse_script(LR"(<root><items category='info'><item shortDesc='C'>
        <item action='execute' commandLine='cmd'/>
        <item action='custom' job='systemInfo'/>
        <item action='copyFile' from='C:\x'/>
        <item action='health' job='pingReport'/>
        <item action='enumerate' source='registry' path='HKEY_USERS\x'/>
    </item></items></root>)"),
                  L"info", &root);
    // Only the execute item leaves a node in the tree; its status, 120, is the refusal's code,
    // ERROR_CALL_NOT_IMPLEMENTED. The other four refusals can be seen in the error log alone.
    EXPECT_EQ(tree_lines(root), (std::vector<std::wstring>{L"F C", L"  L cmd status=120"}));
    // Each of the five items must be reported exactly once. The codes are equal, so the order in
    // which the tasks end does not matter here.
    EXPECT_EQ(errors.codes(), std::vector<int32_t>(5, not_supported));
    // The refused jobs are named in the log.
    std::vector<std::wstring> contexts;
    for (const reported_error& error : errors.errors()) {
        contexts.push_back(error.context);
    }
    // Looked up one by one, because the place of a context in the log depends on when its task
    // ended.
    for (const wchar_t* job : {L"XmlProcessor::customAction: the job \"systemInfo\" is refused",
                               L"XmlProcessor::healthAction: the job \"pingReport\" is refused"}) {
        EXPECT_NE(std::find(contexts.begin(), contexts.end(), job), contexts.end()) << testing::PrintToString(contexts);
    }
}

TEST(processor_tasks, tasks_have_the_collection_shape) {
    recording_actions actions;
    gate all_submitted;
    // Each copy holds its task until every task was looked at, so none has left its container.
    actions.on_copy = [&](const copy_request&) { all_submitted.wait(); };
    struct submission {
        std::string name;
        uint32_t option;
        bool at_front;
        bool attached_to_module_container;
    };
    std::vector<submission> submissions;
    const std::shared_ptr<zel::tasklib::task_target_ifc> container =
        zel::tasklib::module_task_container_instance()->low_level_container();
    // Submits through the normal pool first and then notes the task's data. The copies are blocked
    // by the gate, so the task is still attached to its container when target() is read. The
    // callback runs on the thread that calls run, which is why submissions needs no lock.
    const task_submit record = [&](const std::shared_ptr<zel::tasklib::basic_task>& task, uint32_t option, bool at_front) {
        submit_to_global_pool(task, option, at_front);
        submissions.push_back({task->name(), option, at_front, task->target() == container});
        // The number must match the copy items in the script below: with a higher one the gate
        // would not open from here, and with a lower one tasks could finish before the last was
        // looked at.
        if (submissions.size() == 3) {
            all_submitted.open();
        }
    };
    XmlProcessor processor(false, false, nullptr, {&actions, {}, record});
    processor.run(parse_script(LR"(<root><items category='logs'>
        <item action='copyFile' from='a'/>
        <item action='copyFile' from='b'/>
        <item action='copyFile' from='c'/>
    </items></root>)"),
                  L"logs", nullptr);
    EXPECT_EQ(actions.calls().size(), 3u);
    ASSERT_EQ(submissions.size(), 3u);
    for (const submission& s : submissions) {
        EXPECT_EQ(s.name, "zel::support_fwk::XmlProcessor::processItem");
        EXPECT_EQ(s.option, 0x400000u);
        EXPECT_FALSE(s.at_front);
        EXPECT_TRUE(s.attached_to_module_container);
    }
}

TEST(processor_tasks, a_task_does_not_leave_its_thread_impersonating) {
    recording_actions actions;
    bool impersonated = false;
    // Puts a token on the thread and leaves it there, as a careless job might. Removing it is up
    // to the code around the job.
    actions.on_copy = [&](const copy_request&) { impersonated = ImpersonateSelf(SecurityImpersonation) != FALSE; };
    // The task runs on this thread, so the thread's token can be looked at afterwards.
    const task_submit here = [](const std::shared_ptr<zel::tasklib::basic_task>& task, uint32_t, bool) { task->run(true); };
    XmlProcessor processor(false, false, nullptr, {&actions, {}, here});
    processor.run(parse_script(L"<root><items category='logs'><item action='copyFile' from='a'/></items></root>"),
                  L"logs", nullptr);
    // If impersonation had failed there would be no token to remove, and the checks below would
    // pass without proving anything.
    ASSERT_TRUE(impersonated);
    HANDLE token = nullptr;
    // Opening the token of a thread that is not impersonating fails with ERROR_NO_TOKEN, so the
    // failure of this call is the wanted result. The error code is read right after it, before
    // another Windows call can replace it.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    // Reached only when the thread was still impersonating: the token is then closed and dropped,
    // so that later tests on this thread start without it.
    if (token != nullptr) {
        CloseHandle(token);
        RevertToSelf();
    }
}

TEST(processor_tasks, run_waits_for_a_slow_first_task_after_later_ones_ended) {
    recording_actions actions;
    gate release;
    gate quick_ones_done;
    std::atomic<int> quick{0};
    // The slow copy is held at the release gate, and the second of the other two opens
    // quick_ones_done. The counter is atomic because the quick copies may run on different threads
    // at the same time.
    actions.on_copy = [&](const copy_request& request) {
        if (std::wstring(request.from) == L"slow") {
            release.wait(60000);
        } else if (++quick == 2) {
            quick_ones_done.open();
        }
    };
    gate returned;
    XmlProcessor processor(false, false, nullptr, {&actions});
    // run blocks until its tasks have ended, so it needs a thread of its own while this one
    // watches the gates. The lambda holds references to locals of the test, which must therefore
    // outlive the thread.
    std::thread runner([&] {
        processor.run(parse_script(LR"(<root><items category='logs'>
            <item action='copyFile' from='slow'/>
            <item action='copyFile' from='quick 1'/>
            <item action='copyFile' from='quick 2'/>
        </items></root>)"),
                      L"logs", nullptr);
        returned.open();
    });
    ASSERT_TRUE(quick_ones_done.wait());
    // Later tasks have ended, the first has not: run is still waiting for it.
    EXPECT_FALSE(returned.is_set());
    release.open();
    EXPECT_TRUE(returned.wait());
    // The processor and the gates are destroyed when the test ends, so the thread that uses them
    // has to finish first.
    runner.join();
    EXPECT_EQ(actions.calls().size(), 3u);
}

TEST(processor_tasks, a_variable_among_the_items_is_seen_by_the_copy_after_it) {
    recording_actions actions;
    std::wstring expanded;
    // Written by the copy's task and read after run has returned. As run waits for its tasks, the
    // string needs no lock.
    actions.on_copy = [&](const copy_request& request) { expanded = Environment::instance()->expand(request.from); };
    XmlProcessor processor(false, false, nullptr, {&actions});
    processor.run(parse_script(LR"(<root><items category='logs'>
        <variable name='%ProcessorTestDumps%' source='registry' path='HKEY_LOCAL_MACHINE\SOFTWARE\CaseloomNoSuchKey'
                  value='v' type='REG_SZ' default='C:\Dumps'/>
        <item action='copyFile' from='%ProcessorTestDumps%\*.dmp'/>
    </items></root>)"),
                  L"logs", nullptr);
    // The key does not exist, so the variable takes its default, C:\Dumps. It must be stored
    // before the copy's task expands its path; otherwise %ProcessorTestDumps% would be an unknown
    // name and the expansion would throw.
    EXPECT_EQ(expanded, L"C:\\Dumps\\*.dmp");
}

} // namespace
