// exit_output.h: what a child test process writes to its standard output while it exits.
//
// At exit nothing of the test framework is left to carry results, so a child whose exit is
// checked writes lines straight to the standard output handle, which the parent reads to the
// end: print_anomalies_at_exit makes every anomaly report print "anomaly: <text>", and
// write_output_line writes a line of its own (from an at-exit action, say).
//
//   zel::test_support::print_anomalies_at_exit();
//   zel::test_support::write_output_line("exit went on");
#pragma once
#include "framework/core/anomaly.h"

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

} // namespace zel::test_support
