// product_fixtures.cpp: reg.exe fixtures and unique names (see product_fixtures.h).
#include "framework/product/tests/product_fixtures.h"

#include "framework/core/processes/process_runner.h"

#include <atomic>

#include <windows.h>

namespace zel::test_support {

namespace {

DWORD run_reg(const std::wstring& arguments) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return sys::run_process(L"\"" + std::wstring(system) + L"\\reg.exe\" " + arguments, false);
}

} // namespace

registry_fixture::registry_fixture(std::wstring key) : key_(std::move(key)) {
    remove();
}

registry_fixture::~registry_fixture() {
    remove();
}

void registry_fixture::remove() const {
    for (const wchar_t* view : {L"32", L"64"}) {
        run_reg(L"delete \"" + key_ + L"\" /f /reg:" + view);
    }
}

bool registry_fixture::set(const std::wstring& value_name, const std::wstring& data, int view) const {
    return run_reg(L"add \"" + key_ + L"\" /v \"" + value_name + L"\" /t REG_SZ /d \"" + data + L"\" /f /reg:" +
                   std::to_wstring(view)) == 0;
}

std::wstring unique_test_name(const std::wstring& prefix) {
    static std::atomic<unsigned> counter{0};
    return prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

} // namespace zel::test_support
