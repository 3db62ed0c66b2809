// cancel_benchmark.cpp: how long a package's Cancel takes to end the package while the collection
// runs a command that never ends by itself, and to end that command with what it started.
//
//   cancel_benchmark [RUNS]      (default 5)
//
// Each run makes a package of the "info" and "logs" categories of the generation tests' small
// script, whose "logs" command never ends (support/collection/tests/hanging_command.h), in a
// temporary folder; once the command runs it presses Cancel and prints
// "cancel <n>: the package ended after <s> s, its command after <s> s" (steady clock, from the
// Cancel). The command's own time limit lies far beyond, so only the Cancel ends it. Exit code 1
// when a run does not end as cancelled, 2 on bad usage.
#include "app/generation/collection_run.h"
#include "app/generation/package_generation.h"
#include "app/generation/package_options.h"
#include "app/generation/package_state.h"
#include "app/zip/package_progress.h"

#include "framework/core/tests/log_test_support.h"
#include "support/collection/tests/hanging_command.h"

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <future>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One cancelled package; false when it did not end as cancelled.
bool cancel_once(unsigned run) {
    const zel::test_support::temp_folder folder;
    collection_test::hanging_command hang(folder.path());
    SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COMMAND", hang.command().c_str());
    bool cancelled = false;
    if (zel::app::init_support(folder.path().c_str()) == zel::app::package_result::success) {
        zel::app::package_state().package_path = folder.file(L"cancelled.zip");
        std::future<uint32_t> result = std::async(std::launch::async, [] {
            return zel::app::generate_package(zel::app::package_option::system_info |
                                              zel::app::package_option::system_log);
        });
        if (hang.wait_started(20000)) {
            const clock_type::time_point pressed = clock_type::now();
            zel::app::cancel_package();
            cancelled = result.get() == zel::app::package_result::cancelled;
            const double package_s = seconds_since(pressed);
            const bool command_ended = hang.ended(20000);
            const double command_s = seconds_since(pressed);
            cancelled = cancelled && command_ended;
            std::printf("cancel %u: the package ended after %.3f s, its command after %.3f s%s\n", run, package_s,
                        command_s, cancelled ? "" : " (not as cancelled)");
        } else {
            zel::app::cancel_package();
            result.wait();
            std::printf("cancel %u: the command did not start\n", run);
        }
    }
    zel::app::finish_package();
    zel::zip::package_progress().cancelled.store(0);
    SetEnvironmentVariableW(L"CASELOOM_GENERATION_TEST_COMMAND", nullptr);
    return cancelled;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const unsigned long runs = argc > 1 ? std::wcstoul(argv[1], nullptr, 10) : 5;
    if (argc > 2 || runs == 0 || runs > 1000) {
        std::fprintf(stderr, "usage: cancel_benchmark [RUNS 1..1000]\n");
        return 2;
    }
    bool all_cancelled = true;
    for (unsigned run = 1; run <= runs; ++run) {
        all_cancelled = cancel_once(run) && all_cancelled;
        std::fflush(stdout);
    }
    return all_cancelled ? 0 : 1;
}
