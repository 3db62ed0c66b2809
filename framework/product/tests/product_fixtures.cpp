// product_fixtures.cpp: reg.exe fixtures and unique names (see product_fixtures.h).
#include "framework/product/tests/product_fixtures.h"

#include "framework/core/processes/process_runner.h"

#include <atomic>
#include <cstdint>

#include <windows.h>

namespace zel::test_support {

namespace {

// The full path to reg.exe, in quotes, keeps the search path from choosing another program of that
// name. The exit code is returned as it is; set takes 0 for success.
DWORD run_reg(const std::wstring& arguments) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return sys::run_process(L"\"" + std::wstring(system) + L"\\reg.exe\" " + arguments, false);
}

} // namespace

// Clears what an aborted earlier run may have left, so a test starts without the key.
registry_fixture::registry_fixture(std::wstring key) : key_(std::move(key)) {
    remove();
}

registry_fixture::~registry_fixture() {
    remove();
}

void registry_fixture::remove() const {
    for (const wchar_t* view : {L"32", L"64"}) {
        // The result is ignored because deleting a key that is not there fails, which is the usual
        // case in the constructor. /f keeps reg.exe from asking for confirmation.
        run_reg(L"delete \"" + key_ + L"\" /f /reg:" + view);
    }
}

bool registry_fixture::set(const std::wstring& value_name, const std::wstring& data, int view) const {
    // /f also overwrites an existing value without a question.
    return run_reg(L"add \"" + key_ + L"\" /v \"" + value_name + L"\" /t REG_SZ /d \"" + data + L"\" /f /reg:" +
                   std::to_wstring(view)) == 0;
}

std::wstring unique_test_name(const std::wstring& prefix) {
    // Atomic, so threads of one process get different numbers; the process id separates processes.
    // In process 4120 the first name for the prefix "x" is x-4120-1.
    static std::atomic<unsigned> counter{0};
    return prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

const std::vector<flag_value_case>& flag_value_cases() {
    // These are static because the cases keep only pointers to them.
    static const DWORD one = 1;
    static const DWORD two = 2;
    static const uint64_t one64 = 1;
    // With its terminating null this text takes four bytes, the size of a REG_DWORD, so only the
    // type tells them apart.
    static const wchar_t text_one[] = L"1";
    static const std::vector<flag_value_case> cases = {
        {"REG_DWORD 1", REG_DWORD, &one, 4, true},
        {"REG_DWORD 2", REG_DWORD, &two, 4, false},
        {"REG_SZ '1'", REG_SZ, text_one, sizeof(text_one), false},
        {"REG_QWORD 1", REG_QWORD, &one64, 8, false},
        {"REG_BINARY 01 00 00 00", REG_BINARY, &one, 4, false},
    };
    return cases;
}

} // namespace zel::test_support
