// process_runner_test.cpp: running children with captured output, time limits and the creation hook.
#include "framework/core/processes/process_runner.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/process_start_probe.h"
#include "framework/core/tests/runner_test_support.h"
#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zel::test_support::background_call;
using zel::test_support::captured_run;
using zel::test_support::end_child;
using zel::test_support::hang_bound_ms;
using zel::test_support::probed_process;
using zel::test_support::process_start_probe;
using zel::test_support::run_captured;
using zel::test_support::runner_child_command;
using zel::test_support::runner_child_output;

constexpr DWORD still_active = 259;
constexpr DWORD timed_out_code = 258;

DWORD milliseconds_since(ULONGLONG start) {
    return static_cast<DWORD>(GetTickCount64() - start);
}

TEST(process_runner, captured_output_arrives_whole_and_in_order) {
    struct row {
        unsigned long bytes;
        DWORD timeout_ms;
        DWORD exit_code;
    };
    const row rows[] = {
        {300000, INFINITE, 7}, // several 102,400-byte reads
        {300000, 60000, 7},    // the same under a deadline that does not strike
        {0, INFINITE, 0},
        {1, 60000, 255},
    };
    for (const row& r : rows) {
        const captured_run run = run_captured(runner_child_command(r.bytes, 0, r.exit_code), r.timeout_ms);
        EXPECT_EQ(run.exit_code, r.exit_code) << r.bytes << "/" << r.timeout_ms;
        EXPECT_FALSE(run.timed_out) << r.bytes << "/" << r.timeout_ms;
        EXPECT_TRUE(run.output == runner_child_output(r.bytes)) << r.bytes << "/" << r.timeout_ms << ": "
                                                                 << run.output.size() << " bytes";
    }
}

TEST(process_runner, time_out_zero_returns_still_active_and_keeps_the_handles) {
    zel::process::process_handles child;
    std::vector<uint8_t> output{1, 2, 3};
    zel::sys::process_runner runner(runner_child_command(10, 300, 5), false, 0, child);
    runner.create_pipe(output);
    EXPECT_EQ(runner.run(), still_active);
    EXPECT_FALSE(runner.timed_out());
    EXPECT_EQ(output, (std::vector<uint8_t>{1, 2, 3})); // nothing was read

    ASSERT_TRUE(child.process);
    ASSERT_TRUE(child.thread);
    EXPECT_NE(child.process_id, 0u);
    EXPECT_NE(child.thread_id, 0u);
    EXPECT_EQ(GetProcessId(child.process.get()), child.process_id);
    ASSERT_EQ(WaitForSingleObject(child.process.get(), hang_bound_ms(20000)), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &exit_code));
    EXPECT_EQ(exit_code, 5u);
}

TEST(process_runner, a_child_beyond_the_time_limit_is_reported_as_timed_out) {
    struct row {
        const char* label;
        bool capture;
        unsigned long bytes;
    };
    const row rows[] = {
        {"no output captured: the final wait", false, 0},
        {"output kept open: the reading", true, 10},
    };
    for (const row& r : rows) {
        zel::process::process_handles child;
        std::vector<uint8_t> output;
        // The child sleeps ten minutes: the run returns at its limit, long before.
        zel::sys::process_runner runner(runner_child_command(r.bytes, 600000, 0), false, 200, child);
        if (r.capture) {
            runner.create_pipe(output);
        }
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(runner.run(), timed_out_code) << r.label;
        const DWORD elapsed = milliseconds_since(start);
        EXPECT_TRUE(runner.timed_out()) << r.label;
        EXPECT_GE(elapsed, 150u) << r.label;
        // What came before the cut (the child may not have written yet).
        const std::vector<uint8_t> expected = runner_child_output(r.bytes);
        EXPECT_LE(output.size(), expected.size()) << r.label;
        EXPECT_TRUE(std::equal(output.begin(), output.end(), expected.begin())) << r.label;
        // The child is left running, its handles with the caller.
        EXPECT_EQ(WaitForSingleObject(child.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << r.label;
        end_child(child);
    }
}

TEST(process_runner, missing_program_calls_the_hook_around_the_failed_creation) {
    const std::wstring command_line = L"C:\\no\\such\\program.exe --flag";
    zel::process::process_handles child;
    std::vector<uint8_t> output;
    std::vector<bool> hook_calls;
    zel::sys::process_runner runner(command_line, false, INFINITE, child);
    runner.create_pipe(output);
    runner.set_process_creation_hook([&](bool before) { hook_calls.push_back(before); });
    try {
        runner.run();
        ADD_FAILURE() << "no exception";
    } catch (const zel::exceptions::error& error) {
        EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
        EXPECT_STREQ(error.what(), "Unable to create process 'C:\\no\\such\\program.exe --flag'!");
    }
    EXPECT_EQ(hook_calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(child.process);
}

TEST(process_runner, hook_failures) {
    // A failing notification before the creation stops the run; one after it is ignored.
    {
        zel::process::process_handles child;
        std::vector<uint8_t> output;
        std::vector<bool> hook_calls;
        zel::sys::process_runner runner(runner_child_command(0, 0, 3), false, INFINITE, child);
        runner.create_pipe(output);
        runner.set_process_creation_hook([&](bool before) {
            hook_calls.push_back(before);
            throw std::runtime_error("refused");
        });
        EXPECT_THROW(runner.run(), std::runtime_error);
        EXPECT_EQ(hook_calls, (std::vector<bool>{true}));
        EXPECT_FALSE(child.process);
    }
    {
        zel::process::process_handles child;
        std::vector<uint8_t> output;
        std::vector<bool> hook_calls;
        zel::sys::process_runner runner(runner_child_command(4, 0, 3), false, INFINITE, child);
        runner.create_pipe(output);
        runner.set_process_creation_hook([&](bool before) {
            hook_calls.push_back(before);
            if (!before) {
                throw std::runtime_error("late");
            }
        });
        EXPECT_EQ(runner.run(), 3u);
        EXPECT_EQ(hook_calls, (std::vector<bool>{true, false}));
        EXPECT_EQ(output, runner_child_output(4));
    }
}

TEST(process_runner, hook_is_only_called_when_output_is_captured) {
    zel::process::process_handles child;
    std::vector<bool> hook_calls;
    zel::sys::process_runner runner(runner_child_command(0, 0, 4), false, INFINITE, child);
    runner.set_process_creation_hook([&](bool before) { hook_calls.push_back(before); });
    EXPECT_EQ(runner.run(), 4u);
    EXPECT_TRUE(hook_calls.empty());
}

TEST(process_runner, run_process_returns_the_exit_code) {
    EXPECT_EQ(zel::sys::run_process(runner_child_command(0, 0, 42), false), 42u);
}

// A child started on another thread must not inherit this runner's pipe: its reader would then
// wait for that unrelated child to end.
TEST(process_runner, children_of_other_runners_do_not_hold_the_output_open) {
    zel::process::process_handles short_child;
    std::vector<uint8_t> short_output;
    // A reader held open by the long child (which sleeps until its job ends it) would run into
    // this time-out instead; it only ends a hang, so the long child never ends before it.
    zel::sys::process_runner short_runner(runner_child_command(100, 0, 0), false, hang_bound_ms(30000), short_child);
    short_runner.create_pipe(short_output); // its write end is inheritable from now on

    const zel::test_support::test_event long_child_created;
    zel::process::process_handles long_child;
    zel::sys::process_job long_job;
    std::vector<uint8_t> long_output;
    DWORD long_exit_code = 1;
    {
        const zel::test_support::background_call long_run([&] {
            zel::sys::process_runner long_runner(runner_child_command(0, INFINITE, 0), false, INFINITE, long_child);
            long_runner.create_pipe(long_output);
            long_runner.set_job(long_job);
            long_runner.set_process_creation_hook([&](bool before) {
                if (!before) {
                    long_child_created.set();
                }
            });
            long_exit_code = long_runner.run();
        });
        ASSERT_TRUE(long_child_created.wait(20000));

        EXPECT_EQ(short_runner.run(), 0u) << "the short child's output was held open by the long child";
        EXPECT_EQ(short_output, runner_child_output(100));
        EXPECT_TRUE(long_run.still_running_after(0)); // the long child was still running all along
        long_job.end(1223);
    }
    EXPECT_EQ(long_exit_code, 1223u);
}

// The one process a stalled start created once it was let go: it must have been ended, with the
// runner's code, by the time the start's thread is done with it (runner_child itself exits 0).
void expect_late_child_ended(const process_start_probe& probe, DWORD exit_code, const char* label) {
    ASSERT_TRUE(probe.wait_returned(20000)) << label;
    const std::vector<probed_process> created = probe.created();
    ASSERT_EQ(created.size(), 1u) << label;
    EXPECT_TRUE(created[0].ended(20000)) << label << ": the late child runs";
    EXPECT_EQ(created[0].exit_code(), exit_code) << label;
}

// A start that stalls (security software scanning the image, an emulated fork that never
// comes back) holds the run only as long as its limit; the child that appears afterwards is
// ended before it ran, and the hook still hears of the creation's end on the run's thread.
TEST(process_runner, a_stalled_start_is_given_up_at_its_limit_and_the_late_child_is_ended) {
    struct row {
        const char* label;
        DWORD timeout_ms;
        DWORD start_limit_ms; // INFINITE: bound_start is not called
        bool capture;
        bool job;
    };
    const row rows[] = {
        {"the time-out bounds the start", 1000, INFINITE, true, false},
        {"time-out 0 with a start limit, in a job", 0, 1000, false, true},
        {"a start limit below an endless time-out", INFINITE, 1000, true, true},
    };
    for (const row& r : rows) {
        process_start_probe probe(true);
        zel::process::process_handles child;
        std::vector<uint8_t> output;
        std::vector<bool> hook_calls;
        zel::sys::process_job job;
        zel::sys::process_runner runner(runner_child_command(10, 0, 0), false, r.timeout_ms, child);
        if (r.capture) {
            runner.create_pipe(output);
            runner.set_process_creation_hook([&](bool before) { hook_calls.push_back(before); });
        }
        if (r.job) {
            runner.set_job(job);
        }
        if (r.start_limit_ms != INFINITE) {
            runner.bound_start(r.start_limit_ms, nullptr);
        }
        DWORD result = 0;
        {
            const background_call run([&] { result = runner.run(); });
            ASSERT_TRUE(probe.wait_entered(20000)) << r.label;
            // A bound, not a speed: the start is let go only after this.
            EXPECT_TRUE(run.finished_within(20000)) << r.label << ": the run waited for the stalled start";
            probe.release();
        }
        EXPECT_EQ(result, timed_out_code) << r.label;
        EXPECT_TRUE(runner.timed_out()) << r.label;
        EXPECT_FALSE(child.process) << r.label;
        EXPECT_EQ(hook_calls, r.capture ? (std::vector<bool>{true, false}) : std::vector<bool>{}) << r.label;
        expect_late_child_ended(probe, ERROR_TIMEOUT, r.label);
    }
}

// A cancel set while the start stalls frees the run at once; one set before the run starts
// nothing at all.
TEST(process_runner, a_cancel_ends_the_wait_for_a_stalled_start) {
    for (const bool cancelled_first : {false, true}) {
        const char* label = cancelled_first ? "cancelled before the run" : "cancelled during the start";
        const zel::win::unique_handle cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        process_start_probe probe(true);
        zel::process::process_handles child;
        std::vector<uint8_t> output;
        std::vector<bool> hook_calls;
        zel::sys::process_runner runner(runner_child_command(10, 0, 0), false, INFINITE, child);
        runner.create_pipe(output);
        runner.set_process_creation_hook([&](bool before) { hook_calls.push_back(before); });
        runner.bound_start(INFINITE, cancel.get());
        if (cancelled_first) {
            SetEvent(cancel.get());
        }
        int32_t code = 0;
        std::string text;
        {
            const background_call run([&] {
                try {
                    runner.run();
                } catch (const zel::exceptions::error& error) {
                    code = error.code();
                    text = error.what();
                }
            });
            if (!cancelled_first) {
                ASSERT_TRUE(probe.wait_entered(20000)) << label;
                EXPECT_TRUE(run.still_running_after(200)) << label << ": without a limit the run waits for the start";
                SetEvent(cancel.get());
            }
            EXPECT_TRUE(run.finished_within(20000)) << label << ": the cancel did not reach the run";
            probe.release();
        }
        EXPECT_EQ(code, ERROR_CANCELLED) << label;
        const std::wstring command = runner_child_command(10, 0, 0);
        EXPECT_EQ(text, "Unable to create process '" + std::string(command.begin(), command.end()) + "'!") << label;
        EXPECT_EQ(hook_calls, (std::vector<bool>{true, false})) << label;
        EXPECT_FALSE(child.process) << label;
        if (cancelled_first) {
            EXPECT_FALSE(probe.entered()) << label << ": a process was created";
        } else {
            expect_late_child_ended(probe, ERROR_CANCELLED, label);
        }
    }
}

} // namespace

// A job ended before its child exists (a cancel that came first) ends the child as soon as it
// is taken in, before it ran; one ended later ends the running child, captured output and all.
TEST(process_runner, a_job_ends_its_child_also_when_it_was_ended_first) {
    for (const bool ended_first : {true, false}) {
        zel::sys::process_job job;
        if (ended_first) {
            job.end(1223);
        }
        zel::process::process_handles child;
        std::vector<uint8_t> output;
        zel::sys::process_runner runner(runner_child_command(10, 600000, 0), false, 0, child);
        runner.create_pipe(output);
        runner.set_job(job);
        EXPECT_EQ(runner.run(), still_active);
        if (!ended_first) {
            job.end(1223);
        }
        ASSERT_EQ(WaitForSingleObject(child.process.get(), hang_bound_ms(20000)), WAIT_OBJECT_0) << ended_first;
        DWORD exit_code = 0;
        ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &exit_code));
        EXPECT_EQ(exit_code, 1223u) << ended_first;
        EXPECT_TRUE(job.ended());
    }
}
