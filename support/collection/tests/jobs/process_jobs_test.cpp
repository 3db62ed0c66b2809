// process_jobs_test.cpp: the process and service listings of the report tree over made-up
// records (leaf order, names, missing details, a cancel in the middle) and over this machine.
#include "support/collection/jobs/process_jobs.h"
#include "support/collection/package/package_cancel.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/tests/jobs/job_tree_view.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zel::support_fwk {
namespace {

using collection_test::child_titled;
using collection_test::child_titles;
using collection_test::int32_of;
using collection_test::text_of;
using titles = std::vector<std::wstring>;

// Builds a record in which every detail was obtained, so that a test can blank just the fields it
// is about. The user time is not set here; the first test expects it to read as zero.
sys::process_info made_up_process(const wchar_t* name, DWORD id) {
    sys::process_info process;
    process.process_id = id;
    process.parent_process_id = 4;
    process.executable_name = name;
    process.thread_count = 7;
    process.base_priority = 8;
    process.priority_class = NORMAL_PRIORITY_CLASS;
    process.owner = L"\\\\PC1\\user";
    // FILETIME counts steps of 100 ns and its first field is the low half, so 55,000,000 steps are
    // 5.5 s. The kernel time leaf must then read 00:00:05:500.
    process.kernel_time = FILETIME{55'000'000, 0};
    // The process starts now, so its running time is close to zero whenever the test runs.
    GetSystemTimeAsFileTime(&process.creation_time);
    // A size of zero means that there are no counters, and addMemoryCounters then adds no leaf.
    // The size must therefore be set for the nine memory leaves to appear.
    process.memory.cb = sizeof process.memory;
    process.memory.PageFaultCount = 0x7FFFFFFF;
    // Read as a signed 32-bit number this would be -1, so the value shows whether a size is
    // widened correctly. The leaf must hold 4294967295.
    process.memory.WorkingSetSize = 0xFFFFFFFF;
    return process;
}

// Titles are compared as a whole vector, so this list fixes the order of the leaves as well as
// their presence. A leaf added to, dropped from or moved within the process folder has to be
// changed here too.
const titles opened_process_leaves{L"Process owner",
                                   L"Priority class",
                                   L"PageFaultCount",
                                   L"PeakWorkingSetSize (B)",
                                   L"WorkingSetSize (B)",
                                   L"QuotaPeakPagedPoolUsage (B)",
                                   L"QuotaPagedPoolUsage (B)",
                                   L"QuotaPeakNonPagedPoolUsage (B)",
                                   L"QuotaNonPagedPoolUsage (B)",
                                   L"PagefileUsage (B)",
                                   L"PeakPagefileUsage (B)",
                                   L"Process ID",
                                   L"CPU usage (kernel time)",
                                   L"CPU usage (user time)",
                                   L"Running time",
                                   L"Thread count",
                                   L"Parent process ID",
                                   L"Priority base"};

// addProcesses asks this callback whether to stop; false lets it go on to the end of the list.
const auto never_cancelled = [] { return false; };

// Runs one complete record through addProcesses and checks the titles first, then the text or
// number of selected leaves.
TEST(ProcessesJob, AnOpenedProcessGetsEveryLeaf) {
    cFolder folder;
    // The 1 is not a count of processes: the cancelled run further down lists two and returns 1 as
    // well.
    EXPECT_EQ(addProcesses(&folder, {made_up_process(L"app.exe", 1234)}, never_cancelled), 1);
    ASSERT_EQ(child_titles(folder), titles{L"app.exe"});
    const cNode& process = *folder.child(0);
    EXPECT_EQ(child_titles(process), opened_process_leaves);
    EXPECT_EQ(text_of(child_titled(process, L"Priority class")), L"NORMAL_PRIORITY_CLASS");
    EXPECT_EQ(text_of(child_titled(process, L"Process owner")), L"\\\\PC1\\user");
    // A CPU time is a duration but is written as a date, so it counts from the FILETIME origin, 1
    // January 1601. The last field holds the milliseconds: 5.5 s ends in 05:500, while a zero time
    // ends in 00:00.
    EXPECT_EQ(text_of(child_titled(process, L"CPU usage (kernel time)")), L"01/01/1601  00:00:05:500");
    EXPECT_EQ(text_of(child_titled(process, L"CPU usage (user time)")), L"01/01/1601  00:00:00:00");
    // Only the first 15 characters are compared, because the last digits depend on how long the
    // test took to get here. A missing text becomes an empty string and fails the comparison.
    EXPECT_EQ(text_of(child_titled(process, L"Running time")).value_or(L"").substr(0, 15), L"0:00:00:00:00:0");
    EXPECT_EQ(int32_of(child_titled(process, L"Process ID")), 1234);
    EXPECT_EQ(int32_of(child_titled(process, L"Priority base")), 8);

    // The count is a 4-byte number held in 8 bytes; sizes are widened without sign.
    const auto* faults = dynamic_cast<const cLeaf*>(child_titled(process, L"PageFaultCount"));
    ASSERT_NE(faults, nullptr);
    EXPECT_EQ(faults->valueType(), cLeaf::int32_value);
    EXPECT_EQ(faults->value()->size(), 8u);
    EXPECT_EQ(collection_test::int64_of(child_titled(process, L"WorkingSetSize (B)")), 0xFFFFFFFFll);
}

// Lists two records with gaps. One lacks what has to be read from an opened process, the other has
// no name and the id 0. Both must keep their folder and their place in the order.
TEST(ProcessesJob, AProcessThatCouldNotBeOpenedIsStillListed) {
    sys::process_info closed = made_up_process(L"secure.exe", 88);
    // Priority class 0 is what GetPriorityClass returns on failure, so the job puts an error leaf
    // where the class would stand.
    closed.priority_class = 0;
    closed.owner.clear();
    // This also sets cb back to 0, which removes the nine memory leaves without an error leaf in
    // their place.
    closed.memory = PROCESS_MEMORY_COUNTERS{};
    // With all three times zero the two CPU time leaves stay, and an error leaf takes the place of
    // the running time.
    closed.creation_time = closed.kernel_time = closed.user_time = FILETIME{};
    // This record still has its owner, priority class, counters and times, yet only four leaves
    // are expected for it below. The job must leave the others out although the data is there.
    sys::process_info unnamed = made_up_process(L"", 0);

    cFolder folder;
    // Clears the thread's last error, so a nonzero status found below cannot come from an earlier
    // call that happened to fail.
    SetLastError(ERROR_SUCCESS);
    addProcesses(&folder, {closed, unnamed}, never_cancelled);
    ASSERT_EQ(child_titles(folder), (titles{L"secure.exe", L""}));

    const cNode& process = *folder.child(0);
    EXPECT_EQ(child_titles(process),
              (titles{L"Process owner", L"Priority class reading Error", L"Process ID", L"CPU usage (kernel time)",
                      L"CPU usage (user time)", L"GetProcessTimes reading Error", L"Thread count",
                      L"Parent process ID", L"Priority base"}));
    // An unknown owner keeps its leaf with an empty text; the leaf is not dropped and does not
    // turn into an error leaf.
    EXPECT_EQ(text_of(child_titled(process, L"Process owner")), L"");
    // An error leaf never reads as success, even when the system left no code behind.
    for (const wchar_t* title : {L"Priority class reading Error", L"GetProcessTimes reading Error"}) {
        const cNode* leaf = child_titled(process, title);
        ASSERT_NE(leaf, nullptr);
        EXPECT_NE(leaf->status(), 0) << title;
        // The code is stored twice, as the leaf's value and as its status, and the two must agree.
        EXPECT_EQ(int32_of(leaf), leaf->status()) << title;
    }
    EXPECT_EQ(child_titles(*folder.child(1)),
              (titles{L"Process ID", L"Thread count", L"Parent process ID", L"Priority base"}));
}

// The callback says stop on its third call and not on a later one. Two processes listed means that
// it is asked once before each process: a.exe gets answer 1, b.exe answer 2, and c.exe is not
// started. A job that went on after the stop would show up by listing d.exe.
TEST(ProcessesJob, ACancelKeepsTheProcessesListedSoFar) {
    int asked = 0;
    cFolder folder;
    const int result = addProcesses(&folder,
                                    {made_up_process(L"a.exe", 1), made_up_process(L"b.exe", 2),
                                     made_up_process(L"c.exe", 3), made_up_process(L"d.exe", 4)},
                                    [&asked] { return ++asked == 3; });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(child_titles(folder), (titles{L"a.exe", L"b.exe"}));
    // The last process listed has its full set of leaves, so a cancel falls between two processes
    // and does not cut one short.
    EXPECT_EQ(child_titles(*folder.child(1)), opened_process_leaves);
}

// The package's cancel flag, installed for one test and removed again.
class installed_cancel_flag {
public:
    // Hands out the address of a member, so the object has to stay in place while the flag is
    // installed. The atomic member already makes the class impossible to copy.
    explicit installed_cancel_flag(uint8_t value) : flag_(value) { set_package_cancel_flag(&flag_); }
    // Withdraws the pointer while flag_ still exists, since members are destroyed after the
    // destructor's body. Otherwise later tests would ask a flag that is gone.
    ~installed_cancel_flag() { set_package_cancel_flag(nullptr); }

private:
    std::atomic<uint8_t> flag_;
};

TEST(ProcessesJob, ListsThisMachineWithThisProcess) {
    const installed_cancel_flag not_cancelled(0);
    cFolder folder;
    EXPECT_EQ(processesCheck(&folder), 1);
    EXPECT_EQ(folder.status(), 0);
    bool found = false;
    for (size_t i = 0; i < folder.childCount(); ++i) {
        // Looks for the test's own process id, the one entry that is sure to be running during the
        // listing. Once found, the remaining folders are no longer searched.
        found = found || int32_of(child_titled(*folder.child(i), L"Process ID")) ==
                             static_cast<int32_t>(GetCurrentProcessId());
    }
    EXPECT_TRUE(found);
}

// The flag is set before the job starts, so not even the first process is listed. A cancel is not
// an error: result and status are the same as after a full run.
TEST(ProcessesJob, ACancelledPackageListsNothingMore) {
    const installed_cancel_flag cancelled(1);
    cFolder folder;
    EXPECT_EQ(processesCheck(&folder), 1);
    EXPECT_EQ(folder.status(), 0);
    EXPECT_EQ(folder.childCount(), 0u);
}

TEST(ProcessesJob, MemoryCountersOfSizeZeroAddNothing) {
    cFolder folder;
    // A value-initialised structure has cb 0, the mark for counters that were not read.
    EXPECT_EQ(addMemoryCounters(&folder, PROCESS_MEMORY_COUNTERS{}), 0);
    EXPECT_EQ(folder.childCount(), 0u);
    EXPECT_EQ(processesCheck(nullptr), ERROR_INVALID_PARAMETER);
}

// Uses one service with a filled status and one of which only the name is known, to tell a leaf
// with content from a leaf that is merely present.
TEST(ServicesJob, StatusLeavesOfMadeUpServices) {
    sys::service_info stopped;
    stopped.display_name = L"Stub service";
    // 0x110 is SERVICE_WIN32_OWN_PROCESS (0x10) together with SERVICE_INTERACTIVE_PROCESS (0x100).
    // The leaf is expected to name the first alone.
    stopped.process_status.dwServiceType = 0x110;
    stopped.process_status.dwCurrentState = SERVICE_STOPPED;
    stopped.process_status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    stopped.process_status.dwWin32ExitCode = ERROR_SERVICE_NEVER_STARTED;
    stopped.process_status.dwProcessId = 0;
    sys::service_info unqueried;
    unqueried.display_name = L"Locked service";

    cFolder folder;
    addServices(&folder, {stopped, unqueried});
    ASSERT_EQ(child_titles(folder), (titles{L"Stub service", L"Locked service"}));
    const cNode& service = *folder.child(0);
    EXPECT_EQ(child_titles(service), (titles{L"Service Type", L"Current State", L"Controls Accepted", L"Win32ExitCode",
                                             L"ServiceSpecificExitCode", L"CheckPoint", L"WaitHint", L"ProcessId",
                                             L"ServiceFlags"}));
    EXPECT_EQ(text_of(child_titled(service, L"Service Type")), L"SERVICE_WIN32_OWN_PROCESS");
    EXPECT_EQ(text_of(child_titled(service, L"Current State")), L"SERVICE_STOPPED");
    // The names follow the job's own order, not the order in which the flags were combined above.
    EXPECT_EQ(text_of(child_titled(service, L"Controls Accepted")), L"SERVICE_ACCEPT_SHUTDOWN, SERVICE_ACCEPT_STOP");
    EXPECT_EQ(int32_of(child_titled(service, L"Win32ExitCode")), 1077);

    const cNode& locked = *folder.child(1);
    EXPECT_EQ(text_of(child_titled(locked, L"Service Type")), L"");
    // Needs the cLeaf itself, because hasValue tells a state leaf without a value from one that is
    // missing, which the null check before it catches.
    const auto* state = dynamic_cast<const cLeaf*>(child_titled(locked, L"Current State"));
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->hasValue());
}

// The enumeration's failure stays visible in the tree: the empty folder carries its code.
TEST(ServicesJob, AFailedEnumerationLeavesItsCodeInTheFolder) {
    // The enumeration is passed in as a function, so its failure can be staged without touching
    // the service manager. servicesCheck must catch the exception and give its code both as the
    // result and as the folder's status.
    cFolder folder;
    const uint32_t result = servicesCheck(&folder, [](const sys::service_sink&) {
        throw exceptions::error(ERROR_ACCESS_DENIED, "Unable to open the service control manager!");
    });
    EXPECT_EQ(result, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(folder.childCount(), 0u);
    EXPECT_EQ(folder.status(), static_cast<int32_t>(ERROR_ACCESS_DENIED));
}

TEST(ServicesJob, ListsThisMachine) {
    cFolder folder;
    EXPECT_EQ(servicesCheck(&folder), 0u);
    EXPECT_GT(folder.childCount(), 0u);
    EXPECT_EQ(servicesCheck(nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

} // namespace
} // namespace zel::support_fwk
