// Run-time lookup of system exports: present and missing functions and modules, and the errors
// of required ones.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/optional_export.h"

#include <gtest/gtest.h>

namespace zel::win {
namespace {

using lstrlen_fn = int(WINAPI*)(const wchar_t*);

// Covers both name forms: a bare module name and one with its extension must resolve to the same
// loaded module, so the address from the optional lookup and from the required one can be compared
// directly.
TEST(optional_export, present_functions_are_found_and_callable) {
    const optional_export<lstrlen_fn> length(L"kernel32", "lstrlenW");
    ASSERT_TRUE(length);
    EXPECT_EQ(length.get()(L"abc"), 3);
    EXPECT_EQ(require_export_as<lstrlen_fn>(L"kernel32.dll", "lstrlenW"), length.get());
    EXPECT_EQ(find_export(L"ntdll", "RtlGetVersion"), GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion"));
}

TEST(optional_export, missing_functions_and_modules_give_null) {
    // Each line fails at one step only: here the module is loaded and the function unknown, below
    // the function name is real but the module is not loaded.
    EXPECT_FALSE((optional_export<lstrlen_fn>(L"kernel32", "ZelNoSuchExport")));
    EXPECT_FALSE((optional_export<lstrlen_fn>(L"zel_no_such_module.dll", "lstrlenW")));
    EXPECT_EQ(find_export(L"kernel32", "ZelNoSuchExport"), nullptr);
}

// The error text names the failing step and its argument: the module for the first row, the
// function for the second.
TEST(optional_export, required_exports_throw_with_the_last_error) {
    const struct {
        const wchar_t* module;
        const char* name;
        const char* what;
        int32_t code;
    } rows[] = {
        {L"zel_no_such_module", "lstrlenW", "GetModuleHandleW (zel_no_such_module)", ERROR_MOD_NOT_FOUND},
        {L"kernel32", "ZelNoSuchExport", "GetProcAddress (ZelNoSuchExport)", ERROR_PROC_NOT_FOUND},
    };
    for (const auto& row : rows) {
        try {
            require_export(row.module, row.name);
            // Reached only when nothing was thrown; it is not fatal, so the other row still runs.
            ADD_FAILURE() << row.what;
        } catch (const exceptions::error& e) {
            EXPECT_STREQ(e.what(), row.what);
            EXPECT_EQ(e.code(), row.code);
        }
    }
}

} // namespace
} // namespace zel::win
