// command_execution_test.cpp: the three forms of the execute action with a child program of
// our own: what is packed, the leaf's text, the task's value, programs that print much, write
// to their standard error or never end, and the cancel of the task.
#include "support/collection/actions/command_execution.h"

#include "framework/core/files/temp_files.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/processes/processes.h"
#include "framework/core/tests/cut_short_disk.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/process_start_probe.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/queues/task_container.h"
#include "framework/tasks/time/duration.h"
#include "support/collection/tests/child_output_fixtures.h"
#include "support/collection/tests/command_limits.h"
#include "framework/tasks/tests/task_hang_bound.h"
#include "support/collection/tests/hanging_command.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <psapi.h>

namespace zel::support_fwk {
namespace {

using collection_test::package_recorder;
using test_support::probed_process;
using test_support::process_start_probe;

// The child program beside this test executable, quoted.
std::wstring child() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return L"\"" + std::filesystem::path(path).replace_filename(L"command_child.exe").wstring() + L"\"";
}

struct run_result {
    bool ended = false;
    bool has_value = false;
    unsigned long value = 0;
};

run_result run(const std::wstring& command, const wchar_t* archive, cLeaf* leaf) {
    const std::shared_ptr<execute_task> task = RunAsync(command.c_str(), false, archive, leaf);
    run_result result;
    result.ended = task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(60)));
    result.has_value = task->has_value();
    result.value = result.has_value ? task->value() : 0;
    return result;
}

std::wstring leaf_text(const cLeaf& leaf) {
    if (!leaf.hasValue() || leaf.valueSize() < 2) {
        return L"<no value>";
    }
    return std::wstring(reinterpret_cast<const wchar_t*>(leaf.value()->data()));
}

// True when the process whose id the file holds has ended, or when no id was written.
bool written_id_ended(const std::wstring& pid_file) {
    const std::string text = test_support::read_shared(pid_file);
    if (text.empty()) {
        return true;
    }
    const win::unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, std::stoul(text)));
    return !process || WaitForSingleObject(process.get(), test_support::hang_bound_ms(5000)) == WAIT_OBJECT_0;
}

// True when the program a command started has ended, and so has every command_child it started
// in turn. The tree is known from the creation and the snapshot, not from the ids the children
// write, so a tree ended before its child wrote its id is checked as well as one ended later.
bool tree_ended(const probed_process& started) {
    if (!started.ended(5000)) {
        return false;
    }
    FILETIME started_at{};
    FILETIME unused{};
    GetProcessTimes(started.process.get(), &started_at, &unused, &unused, &unused);
    for (const sys::process_info& process : sys::snapshot_processes(L"command_child.exe")) {
        // Ids come again: a process named with this id as parent but older is no child of it.
        if (process.parent_process_id != started.process_id ||
            CompareFileTime(&process.creation_time, &started_at) < 0) {
            continue;
        }
        const win::unique_handle child_process(OpenProcess(SYNCHRONIZE, FALSE, process.process_id));
        if (child_process &&
            WaitForSingleObject(child_process.get(), test_support::hang_bound_ms(5000)) != WAIT_OBJECT_0) {
            return false;
        }
    }
    return true;
}

// True when the task ended by its cancel (and not with a value or another failure).
bool ended_by_cancel(const std::shared_ptr<execute_task>& task) {
    bool cancelled = false;
    try {
        std::rethrow_exception(task->failure());
    } catch (const tasklib::canceled_exception&) {
        cancelled = true;
    } catch (...) {
    }
    task->set_caller_check_done();
    return cancelled && !task->has_value();
}

// The one process a stalled start created once it was let go: it must have been ended with the
// code, and before it ran, so the hanging command_child never wrote its id.
void expect_late_program_ended(const process_start_probe& probe, DWORD exit_code, const std::wstring& pid_file) {
    ASSERT_TRUE(probe.wait_returned(20000));
    const std::vector<probed_process> created = probe.created();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(created[0].ended(20000)) << "the late program runs";
    EXPECT_EQ(created[0].exit_code(), exit_code);
    EXPECT_EQ(test_support::read_shared(pid_file), "") << "the late program ran";
}

// Temporary files ("zel*.tmp") that a hanging command_child wrote with the name of a pid file
// in the folder: only this test's, also when other processes run the same test.
size_t written_temporary_files(const test_support::temp_folder& folder) {
    const std::string mark(folder.path().begin(), folder.path().end());
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(files::get_temp_directory()))) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.starts_with(L"zel") && name.ends_with(L".tmp") &&
            test_support::read_shared(entry.path().wstring()).starts_with(mark)) {
            ++count;
        }
    }
    return count;
}

TEST(CommandExecutionTest, OutputFileFormPacksTheFileWithItsExtensionAndCleansUp) {
    package_recorder package(true);
    cLeaf leaf;
    const run_result result = run(child() + L" write %OutputFilePath%.txt", L"Tools\\Out.txt", &leaf);
    ASSERT_TRUE(result.ended);
    ASSERT_TRUE(result.has_value);
    EXPECT_EQ(result.value, 0u);
    EXPECT_EQ(leaf_text(leaf), L"Tools\\Out.txt");
    const auto files = package.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].archive_name, L"Tools\\Out.txt");
    EXPECT_EQ(files[0].content, "written by command_child");
    EXPECT_TRUE(files[0].source.ends_with(L".tmp.txt")) << testing::PrintToString(files[0].source);
    EXPECT_EQ(GetFileAttributesW(files[0].source.c_str()), INVALID_FILE_ATTRIBUTES) << "the output is deleted";
}

TEST(CommandExecutionTest, OutputFileFormWithoutOutputOrPlaceholder) {
    package_recorder package;
    cLeaf leaf;
    const run_result nothing = run(child() + L" nothing %OutputFilePath%", L"Tools\\Out.txt", &leaf);
    ASSERT_TRUE(nothing.ended);
    EXPECT_EQ(nothing.value, 2u);
    EXPECT_FALSE(leaf.hasValue());

    const run_result no_placeholder = run(child() + L" nothing", L"Tools\\Out.txt", &leaf);
    ASSERT_TRUE(no_placeholder.ended);
    EXPECT_FALSE(no_placeholder.has_value) << "the task fails";
    EXPECT_TRUE(package.files().empty());
}

TEST(CommandExecutionTest, OutputPathPlaceholderAndExtension) {
    const struct {
        const wchar_t* command;
        const wchar_t* path_ends;
        const wchar_t* rest;
    } rows[] = {
        {L"tool %OutputFilePath%.txt /y", L".tmp.txt", L" /y"},
        {L"tool %OutputFilePath%.log", L".tmp.log", L""},
        {L"tool %OutputFilePath% /y", L".tmp", L" /y"},
    };
    for (const auto& row : rows) {
        std::wstring output;
        const std::wstring command = Files::createOutputFilePath(row.command, output);
        EXPECT_TRUE(output.ends_with(row.path_ends)) << testing::PrintToString(output);
        EXPECT_EQ(command, L"tool \"" + output + L"\"" + row.rest);
    }
}

TEST(CommandExecutionTest, RedirectFormPacksWhatThePartBeforeTheArrowPrints) {
    package_recorder package(true);
    cLeaf leaf;
    const run_result result = run(child() + L" print 10 > never.txt", L"out.txt", &leaf);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.value, 0u);
    const auto files = package.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].archive_name, L"\\out.txt");
    EXPECT_EQ(files[0].content, "abcdefghij");
    EXPECT_EQ(leaf_text(leaf), L"out.txt");
    EXPECT_FALSE(std::filesystem::exists("never.txt"));
}

// The disk fills while what the program prints is written to its file: the write comes back
// short, and the item fails as on a full disk, packing nothing.
TEST(CommandExecutionTest, RedirectFormOutputCutShortIsAFullDisk) {
    package_recorder package;
    cLeaf leaf;
    std::shared_ptr<execute_task> task;
    {
        const test_support::cut_short_disk disk(4);
        task = RunAsync((child() + L" print 10 > x.txt").c_str(), false, L"out.txt", &leaf);
        ASSERT_TRUE(task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(60))));
    }
    ASSERT_FALSE(task->has_value());
    EXPECT_EQ(test_support::error_code_of([&] { std::rethrow_exception(task->failure()); }), ERROR_DISK_FULL);
    task->set_caller_check_done();
    EXPECT_FALSE(leaf.hasValue());
    EXPECT_TRUE(package.files().empty());
}

// A program that fails, or leaves an output file that is empty, keeps nothing; the item's lines in
// support.log name it with the program's code. An empty output after a success on a disk with
// room gets the program run once more; only a nearly full disk fails the package.
TEST(CommandExecutionTest, FailedProgramsAndEmptyOutputsKeepNothing) {
    constexpr uint64_t plenty = 1ull << 30;
    constexpr uint64_t low = 4096;
    const struct {
        std::wstring command;
        const wchar_t* archive;
        uint64_t free_bytes;
        unsigned long value;
        bool disk_full;
        bool runs_twice;
        std::string logged;
    } rows[] = {
        {child() + L" output 10 3 %OutputFilePath%", L"Tools\\Out.txt", plenty, ERROR_PROCESS_ABORTED, false, false,
         "'Tools\\Out.txt' is not packed: its program ended with code 3 (0x00000003)"},
        {child() + L" output 0 0 %OutputFilePath%", L"Tools\\Out.txt", plenty, ERROR_INVALID_DATA, false, true,
         "'Tools\\Out.txt' is not packed: its program ended with code 0 (0x00000000) but left an output that is not "
         "whole (0 bytes) again, on a disk with room: the program failed without saying so"},
        {child() + L" nothing %OutputFilePath%", L"Tools\\Out.txt", plenty, ERROR_FILE_NOT_FOUND, false, true,
         "'Tools\\Out.txt' is not packed: its program ended with code 0 (0x00000000) but left no output again"},
        {child() + L" output 0 1 %OutputFilePath%", L"Tools\\Out.txt", low, ERROR_DISK_FULL, true, false,
         "'Tools\\Out.txt' is not packed: its program ended with code 1 (0x00000001) but left an output that is not "
         "whole (0 bytes), and its disk has 4096 bytes free: the disk is full"},
        // A program that failed by itself and left its output is no full disk, however little room
        // the disk has.
        {child() + L" output 10 1 %OutputFilePath%", L"Tools\\Out.txt", low, ERROR_PROCESS_ABORTED, false, false,
         "'Tools\\Out.txt' is not packed: its program ended with code 1 (0x00000001), the program's own failure"},
        // A program that tells of a full disk by its code is believed, whatever the disk shows now.
        {child() + L" output 10 112 %OutputFilePath%", L"Tools\\Out.txt", plenty, ERROR_DISK_FULL, true, false,
         "'Tools\\Out.txt' is not packed: its program ended with code 112 (0x00000070), the program's own word for "
         "a full disk: the disk is full"},
        {child() + L" output 0 39 %OutputFilePath%", L"Tools\\Out.txt", plenty, ERROR_DISK_FULL, true, false,
         "code 39 (0x00000027) but left an output that is not whole (0 bytes), the program's own word for a full "
         "disk: the disk is full"},
        {child() + L" output 0 0 %OutputFilePath%", L"Tools\\Out.txt", low, ERROR_DISK_FULL, true, false,
         "(0 bytes), and its disk has 4096 bytes free: the disk is full"},
        {child() + L" print 10 3 > x.txt", L"Tools\\Printed.txt", plenty, ERROR_PROCESS_ABORTED, false, false,
         "'Tools\\Printed.txt' is not packed: its program ended with code 3 (0x00000003)"},
        {child() + L" print 10 3221225725", nullptr, low, ERROR_PROCESS_ABORTED, false, false,
         "print 10 3221225725' is not packed: its program ended with code 3221225725 (0xC00000FD)"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const collection_test::support_log_capture log;
        const collection_test::free_space_reading free_space(row.free_bytes);
        const collection_test::package_marks marks;
        package_recorder package;
        cLeaf leaf;
        const run_result result = run(row.command, row.archive, &leaf);
        ASSERT_TRUE(result.ended) << i;
        EXPECT_EQ(result.value, row.value) << i;
        EXPECT_FALSE(leaf.hasValue()) << i;
        EXPECT_TRUE(package.files().empty()) << i;
        EXPECT_EQ(marks.disk_full(), row.disk_full) << i;
        EXPECT_FALSE(marks.lacks_own_file()) << i;
        const std::string text = log.text();
        EXPECT_NE(text.find(row.logged), std::string::npos) << i << ": " << text;
        EXPECT_EQ(text.find("; it runs once more") != std::string::npos, row.runs_twice) << i << ": " << text;
    }
}

// The item's time limit counts from its first run: a program that runs once more after leaving an
// empty output gets what is left of the limit, not a new one.
TEST(CommandExecutionTest, ARunOnceMoreGetsTheRestOfTheItemsTimeLimit) {
    const collection_test::support_log_capture log;
    const collection_test::free_space_reading free_space(1ull << 30);
    const collection_test::command_limits limits(8000);
    package_recorder package;
    cLeaf leaf;
    // Each run takes 5 s: within the limit once, not twice.
    const run_result result = run(child() + L" output 0 0 %OutputFilePath% 5000", L"Tools\\Late.txt", &leaf);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.value, static_cast<unsigned long>(ERROR_TIMEOUT)) << log.text();
    EXPECT_FALSE(leaf.hasValue());
    EXPECT_TRUE(package.files().empty());
}

TEST(CommandExecutionTest, CaptureFormKeepsUpTo4095BytesAndNeverBlocksOnStandardError) {
    const struct {
        std::wstring command;
        size_t length;
        std::wstring starts;
    } rows[] = {
        {child() + L" print 10", 10, L"abcdefghij"},
        {child() + L" print 10000", 4095, L"abcdefghij"},
        {child() + L" stderr 1000000", 4, L"done"},
        {L"\"C:\\no\\such\\program.exe\"", 0, L""},
    };
    for (const auto& row : rows) {
        cLeaf leaf;
        const run_result result = run(row.command, nullptr, &leaf);
        ASSERT_TRUE(result.ended) << testing::PrintToString(row.command);
        EXPECT_EQ(result.value, 0u);
        ASSERT_TRUE(leaf.hasValue());
        const std::wstring text = reinterpret_cast<const wchar_t*>(leaf.value()->data());
        EXPECT_EQ(text.size(), row.length) << testing::PrintToString(row.command);
        EXPECT_TRUE(text.starts_with(row.starts)) << testing::PrintToString(row.command);
    }
}

// The three forms, each with a program that never ends.
struct form_row {
    const wchar_t* suffix;
    const wchar_t* archive;
};
constexpr form_row form_rows[] = {
    {L" %OutputFilePath%", L"Tools\\Hang.txt"},
    {L" > x.txt", L"Tools\\Hang.txt"},
    {L"", nullptr},
};

TEST(CommandExecutionTest, ProgramsThatNeverEndAreEndedAndPackNothing) {
    test_support::temp_folder folder;
    const collection_test::command_limits limits(1500);
    package_recorder package;
    // Each form with the program itself, then with the program as cmd's child, so that its
    // whole tree must be ended.
    for (size_t i = 0; i < 2 * std::size(form_rows); ++i) {
        const form_row& form = form_rows[i % std::size(form_rows)];
        const bool through_cmd = i >= std::size(form_rows);
        const std::wstring pid_file = folder.file(L"pid" + std::to_wstring(i) + L".txt");
        const std::wstring program = through_cmd ? L"cmd /c " + collection_test::command_child_path() : child();
        // Under load the limit can strike before command_child (cmd's child, or a slow start)
        // has written its id: the program the command started comes from its creation instead.
        const process_start_probe starts(false);
        cLeaf leaf;
        const run_result result = run(program + L" hang " + pid_file + form.suffix, form.archive, &leaf);
        ASSERT_TRUE(result.ended) << i;
        EXPECT_EQ(result.value, static_cast<unsigned long>(ERROR_TIMEOUT)) << i;
        EXPECT_FALSE(leaf.hasValue()) << i;
        // The limit counts from before the start, so under load it can strike while the start
        // is still under way: the program then appears late, and is to be ended all the same.
        ASSERT_TRUE(starts.wait_returned(60000)) << i;
        const std::vector<probed_process> started = starts.created();
        ASSERT_EQ(started.size(), 1u) << i;
        EXPECT_TRUE(tree_ended(started[0])) << "row " << i << ": the program or what it started still runs";
        EXPECT_TRUE(written_id_ended(pid_file)) << "row " << i << ": the program still runs";
    }
    EXPECT_TRUE(package.files().empty());
}

TEST(CommandExecutionTest, CancelEndsTheProgramWithWhatItStartedAtOnce) {
    test_support::temp_folder folder;
    package_recorder package;
    for (const form_row& row : form_rows) {
        collection_test::hanging_command hang(folder.path());
        const auto container = tasklib::task_container::create();
        cLeaf leaf;
        const std::shared_ptr<execute_task> task =
            RunAsync((hang.command() + row.suffix).c_str(), false, row.archive, &leaf,
                     submit_to_container(container->low_level_container()));
        ASSERT_TRUE(hang.wait_started(20000)) << testing::PrintToString(row.suffix);

        container->low_level_container()->close();
        // Only the cancel can end the command before these bounds: its limits lie beyond them.
        ASSERT_TRUE(task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(10))))
            << testing::PrintToString(row.suffix);
        EXPECT_TRUE(hang.ended(5000)) << testing::PrintToString(row.suffix);
        EXPECT_TRUE(ended_by_cancel(task)) << testing::PrintToString(row.suffix);
        EXPECT_FALSE(leaf.hasValue());
    }
    EXPECT_TRUE(package.files().empty());
    // The output file, which the program wrote before it hung, went with the task.
    EXPECT_EQ(written_temporary_files(folder), 0u);
}

// A start that stalls (security software scanning the image, an emulated fork that never comes
// back) holds the command only up to its limit, which counts from before the start. The
// program that appears afterwards is ended before it runs.
TEST(CommandExecutionTest, AStalledStartIsGivenUpAtTheLimitAndTheLateProgramNeverRuns) {
    test_support::temp_folder folder;
    const collection_test::command_limits limits(1500);
    package_recorder package;
    for (size_t i = 0; i < std::size(form_rows); ++i) {
        const std::wstring pid_file = folder.file(L"stalled" + std::to_wstring(i) + L".txt");
        process_start_probe probe(true);
        cLeaf leaf;
        const std::shared_ptr<execute_task> task =
            RunAsync((child() + L" hang " + pid_file + form_rows[i].suffix).c_str(), false, form_rows[i].archive, &leaf);
        ASSERT_TRUE(probe.wait_entered(20000)) << i;
        // A bound, not a speed: the start is let go only after this.
        const bool given_up = task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(20)));
        probe.release();
        EXPECT_TRUE(given_up) << "row " << i << ": the command waited for the stalled start";
        ASSERT_TRUE(given_up || task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(60)))) << i;
        EXPECT_TRUE(task->has_value()) << i;
        EXPECT_EQ(task->has_value() ? task->value() : 0, static_cast<unsigned long>(ERROR_TIMEOUT)) << i;
        EXPECT_FALSE(leaf.hasValue()) << i;
        expect_late_program_ended(probe, ERROR_TIMEOUT, pid_file);
    }
    EXPECT_TRUE(package.files().empty());
}

// Cancel reaches a command whose start stalls, without a limit that would end it sooner.
TEST(CommandExecutionTest, CancelReachesAStalledStart) {
    test_support::temp_folder folder;
    const collection_test::command_limits beyond(collection_test::limit_beyond_the_waits());
    package_recorder package;
    for (size_t i = 0; i < std::size(form_rows); ++i) {
        const std::wstring pid_file = folder.file(L"cancelled" + std::to_wstring(i) + L".txt");
        process_start_probe probe(true);
        const auto container = tasklib::task_container::create();
        cLeaf leaf;
        const std::shared_ptr<execute_task> task =
            RunAsync((child() + L" hang " + pid_file + form_rows[i].suffix).c_str(), false, form_rows[i].archive,
                     &leaf, submit_to_container(container->low_level_container()));
        ASSERT_TRUE(probe.wait_entered(20000)) << i;

        container->low_level_container()->close();
        const bool ended = task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(10)));
        probe.release();
        EXPECT_TRUE(ended) << "row " << i << ": the cancel did not reach the stalled start";
        ASSERT_TRUE(ended || task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(60)))) << i;
        EXPECT_TRUE(ended_by_cancel(task)) << i;
        EXPECT_FALSE(leaf.hasValue()) << i;
        expect_late_program_ended(probe, ERROR_CANCELLED, pid_file);
    }
    EXPECT_TRUE(package.files().empty());
}

// Child side of the next test: in a fresh process, how far a flood of output raised the peak of
// the process's memory. Each form has a process of its own, so neither hides the other's peak.
void report_flooded_output(const wchar_t* archive) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const auto peak_mib = [] {
        PROCESS_MEMORY_COUNTERS counters{};
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        // Wine keeps no peak of the committed memory; the working set's peak it does keep.
        return counters.PeakWorkingSetSize >> 20;
    };
    package_recorder package;
    const size_t before = peak_mib();
    cLeaf leaf;
    const run_result result = run(child() + L" flood 256" + (archive ? L" > x" : L""), archive, &leaf);
    std::ofstream(std::filesystem::path(*report), std::ios::binary)
        << "ended=" << result.ended << " value=" << result.value << " text=" << (archive ? 0 : leaf.valueSize() / 2 - 1)
        << " packed=" << package.files().size() << " small_growth=" << (peak_mib() - before < 32);
}

TEST(CommandExecutionChild, FloodedCapture) {
    report_flooded_output(nullptr);
}

TEST(CommandExecutionChild, FloodedRedirect) {
    report_flooded_output(L"Flood.txt");
}

TEST(CommandExecutionTest, OutputIsKeptOnlyAsFarAsItIsUsed) {
    // 256 MiB of output: the capture form keeps its 4095 bytes and drops the rest as it reads,
    // the redirect form writes it to its file as it arrives. Neither holds it in memory.
    // Reports named per process: runs of this executable at once must not share one.
    const std::wstring process = std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(test_support::child_test_report(L"CommandExecutionChild.FloodedCapture", L"flooded_capture_" + process),
              "ended=1 value=0 text=4095 packed=0 small_growth=1");
    EXPECT_EQ(test_support::child_test_report(L"CommandExecutionChild.FloodedRedirect", L"flooded_redirect_" + process),
              "ended=1 value=0 text=0 packed=1 small_growth=1");
}

} // namespace
} // namespace zel::support_fwk
