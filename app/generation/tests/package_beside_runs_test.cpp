// The package thread's package while other runs of the tool use the same package folder:
// app/program/tests/silent_runs_together.py runs this case beside silent runs of Caseloom.exe in
// one prefix and checks the package it names. Without that script the case is skipped.
#include "app/generation/package_generation.h"
#include "app/generation/package_state.h"
#include "app/generation/package_thread.h"

#include "framework/core/text/string_conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <windows.h>

namespace {

TEST(PackageBesideOtherRuns, MakesItsPackage) {
    if (GetEnvironmentVariableW(L"CASELOOM_BESIDE_OTHER_RUNS", nullptr, 0) == 0) {
        GTEST_SKIP() << "runs only beside other runs (silent_runs_together.py)";
    }
    EXPECT_EQ(zel::app::package_worker_thread(nullptr, {L"beside@example.com", L""}),
              zel::app::package_result::success);
    const std::wstring& package = zel::app::package_state().package_path;
    EXPECT_NE(GetFileAttributesW(package.c_str()), INVALID_FILE_ATTRIBUTES) << "the package is gone";
    // The script checks the package once every run of the round has ended.
    std::printf("package: %s\n", zel::to_narrow(package).c_str());
    std::fflush(stdout);
}

} // namespace
