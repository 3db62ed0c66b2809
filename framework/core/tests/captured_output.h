// captured_output.h: running a test executable with its standard output captured.
//
// The child's standard output is a pipe that the parent reads to the end, so everything the
// child writes up to its very last exit callback arrives.
//
//   const auto child = zel::test_support::run_capturing_output(probe_path, L"");
//   EXPECT_EQ(child.exit_code, 0u);
//   EXPECT_EQ(child.output, "main starts\n...");
#pragma once
#include <string>

#include <windows.h>

namespace zel::test_support {

struct captured_child {
    DWORD exit_code; // 0xFFFFFFFF when the child could not start or did not end in time
    std::string output;
};

captured_child run_capturing_output(const std::wstring& program, const std::wstring& arguments,
                                    DWORD timeout_ms = 60000);

} // namespace zel::test_support
