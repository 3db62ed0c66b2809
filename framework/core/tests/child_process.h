// child_process.h: running this test executable (or a copy of it) as a child process.
//
// A parent test starts the child with a gtest filter that selects one child-side test and a
// "--child-report=<path>" argument; the child-side test skips itself unless that argument is
// present, does its work in the fresh process and writes what it found to the report file,
// which the parent then checks.
//
//   const DWORD exit_code = zel::test_support::run_child(own_executable_path(),
//       L"--gtest_filter=child.report --child-report=" + report.path());
//   // child side:
//   const std::optional<std::wstring> report = zel::test_support::child_report_path();
//   if (!report) GTEST_SKIP() << "runs only as a child";
#pragma once
#include <optional>
#include <string>

#include <windows.h>

namespace zel::test_support {

std::wstring own_executable_path();

// A file in the folder of this test executable (probe executables and DLLs built beside it).
std::wstring beside_own_executable(const std::wstring& name);

// Starts the program with the arguments (the program's quoted path comes first) and waits up
// to timeout_ms. Returns its exit code; 0xFFFFFFFF when it could not start or did not end.
// (run_capturing_output in captured_output.h also returns what the child printed.)
DWORD run_child(const std::wstring& program, const std::wstring& arguments, DWORD timeout_ms = 60000);

// The value of this process's "--child-report=" argument, when it has one.
std::optional<std::wstring> child_report_path();

} // namespace zel::test_support
