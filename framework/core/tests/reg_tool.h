// reg_tool.h: asking the system's reg.exe about registry values, as an outside witness.
//
// reg.exe runs through zel::sys::process_runner. A 32-bit test process starts the 32-bit
// reg.exe, whose default view is the 32-bit one, so every query names its view.
//
//   const auto value = reg_query_value(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion",
//                                      L"ProgramFilesDir", L"/reg:64");
//   EXPECT_EQ(value->data, "C:\\Program Files");
#pragma once
#include <optional>
#include <string>

namespace zel::test_support {

struct reg_value_text {
    std::string type; // "REG_SZ", "REG_DWORD", ...
    std::string data; // as reg.exe prints it ("0x5" for a DWORD, "a\0b" for a multi-string)
};

// Nothing when reg.exe fails (missing key or value).
std::optional<reg_value_text> reg_query_value(const std::wstring& key, const std::wstring& value,
                                              const std::wstring& view_switch);

// True when reg.exe finds the key in that view.
bool reg_key_exists(const std::wstring& key, const std::wstring& view_switch);

// Runs "sc.exe <arguments>" and returns its exit code.
unsigned long run_sc(const std::wstring& arguments);

} // namespace zel::test_support
