// exit_output.h: child test processes whose exit is checked, and what they write while exiting.
//
// At exit nothing of the test framework is left to carry results, so a child whose exit is
// checked writes lines straight to the standard output handle, which the parent reads to the
// end: print_anomalies_at_exit makes every anomaly report print "anomaly: <text>", and
// write_output_line writes a line of its own (from an at-exit action, say). The parent runs the
// child with run_exiting_child, which expects a clean exit.
//
//   zel::test_support::print_anomalies_at_exit();                  // child
//   zel::test_support::write_output_line("exit went on");          // child, at exit
//   const std::string output = run_exiting_child(L"suite_child.leave_work", L"report.txt");
#pragma once
#include "framework/core/exceptions/anomaly.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <windows.h>

namespace zel::test_support {

inline void write_output_line(std::string_view text) {
    const std::string line = std::string(text) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

inline LONG CALLBACK print_anomaly(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
    if (r->ExceptionCode == main::anomaly_exception_code && r->NumberParameters >= 2 && r->ExceptionInformation[1]) {
        try {
            write_output_line("anomaly: " + std::string(reinterpret_cast<const char*>(r->ExceptionInformation[1]),
                                                        r->ExceptionInformation[0]));
        } catch (...) {
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

inline void print_anomalies_at_exit() {
    AddVectoredExceptionHandler(1, &print_anomaly);
}

// Runs the child test and expects it to end with exit code 0 (the children leave work behind
// that never ends, so an exit that waited for it would hang until the child's bound ends it);
// returns what it printed.
inline std::string run_exiting_child(const wchar_t* child_test, const wchar_t* report_name) {
    const temp_test_file report(report_name);
    const child_outcome child = run_child_test(child_test, report.path());
    EXPECT_EQ(child.exit_code, 0u) << "the exit did not go on\n" << child.output;
    return child.output;
}

} // namespace zel::test_support
