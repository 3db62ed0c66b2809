// child_process.h: running this test executable (or a probe program built beside it) as a
// child process, with its standard output captured.
//
// A parent test re-runs this executable with one child-side test selected and a
// "--child-report=<path>" argument; the child-side test skips itself unless that argument is
// present, does its work in the fresh process and writes what it found to the report file,
// which the parent then checks. The child's standard output is a pipe that the parent reads to
// the end, so everything the child writes up to its very last exit callback arrives.
//
//   const auto child = zel::test_support::run_child_test(L"child.report", report.path());
//   EXPECT_EQ(child.exit_code, 0u) << child.output;
//   EXPECT_EQ(zel::test_support::child_test_report(L"child.report", L"x_report.txt"), "expected");
//   // child side:
//   const std::optional<std::wstring> report = zel::test_support::child_report_path();
//   if (!report) GTEST_SKIP() << "runs only as a child";
//
//   const auto probe = zel::test_support::run_child(beside_own_executable(L"probe.exe"), L"");
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace zel::test_support {

struct child_outcome {
    DWORD exit_code; // 0xFFFFFFFF when the child could not start or did not end within its bound
    std::string output;
};

std::wstring own_executable_path();

// A file in the folder of this test executable (probe executables and DLLs built beside it).
std::wstring beside_own_executable(const std::wstring& name);

// How long a child may take by default, on a native machine: only a child that hangs takes
// longer. Every child's bound is scaled by the machine's pace (testing/hang_bound.h), as a
// process start alone can take tens of seconds where 32-bit code is emulated on a loaded
// machine; natively it stays below the test watchdog's time (test_main.cpp), so that the parent
// still reports the child's output.
constexpr DWORD child_wait_ms = 100000;

// Starts the program with the arguments (the program's quoted path comes first), reads its
// standard output to the end and waits up to the hang bound of native_ms for it to end.
child_outcome run_child(const std::wstring& program, const std::wstring& arguments, DWORD native_ms = child_wait_ms);

// Runs program (by default this test executable, or a copy of it) with only the child-side
// test selected ("--gtest_filter=<child_test>") and "--child-report=<report_path>".
child_outcome run_child_test(const std::wstring& child_test, const std::wstring& report_path,
                             const std::wstring& program = own_executable_path(), DWORD native_ms = child_wait_ms);

// run_child_test with a fresh report file of that name in the temporary folder (removed
// afterwards); expects exit code 0 and returns what the child wrote to the report.
std::string child_test_report(const std::wstring& child_test, const std::wstring& report_name,
                              DWORD native_ms = child_wait_ms);

// The rest of this process's first argument that begins with the prefix, when it has one.
std::optional<std::wstring> command_line_value(std::wstring_view prefix);

// The value of this process's "--child-report=" argument, when it has one.
std::optional<std::wstring> child_report_path();

// The folder of "--without-rights=": the test executable runs as a Linux user without rights, in
// a prefix of that user's (app/program/tests/without_rights.py), and the folder, which the user
// may write, holds "not-yours", a folder the user may not write, and "not-yours.ini", a file the
// user may read but not write. The tests that need it skip themselves without it.
std::optional<std::wstring> without_rights_folder();

} // namespace zel::test_support
