// product_fixtures.h: what the product tests set up: registry keys written through reg.exe so
// that the view of every value is explicit (/reg:32 or /reg:64), as an installer would have left
// it, and names no other test process uses.
//
//   registry_fixture key(L"HKLM\\SOFTWARE\\Velmora Software\\Wattlyn");   // removed in both views
//   ASSERT_TRUE(key.set(L"DataFolder", L"C:\\data", 64));
#pragma once
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

class registry_fixture {
public:
    // The key is removed from both views now and when the fixture goes.
    explicit registry_fixture(std::wstring key);
    ~registry_fixture();
    registry_fixture(const registry_fixture&) = delete;
    registry_fixture& operator=(const registry_fixture&) = delete;

    // A REG_SZ value in the 32-bit or 64-bit view; true when reg.exe succeeded.
    bool set(const std::wstring& value_name, const std::wstring& data, int view) const;

    const std::wstring& key() const { return key_; }

private:
    void remove() const;
    std::wstring key_;
};

// A registry value of a given type and bytes, and whether it counts as a flag that is set: only a
// four-byte REG_DWORD of 1 does (the flags of the product registry are read that strictly).
struct flag_value_case {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;
    bool expected;
};
// The values both registry flags are tested with: 1 and 2 as REG_DWORD, "1" as text, 1 as
// REG_QWORD and as four bytes of REG_BINARY.
const std::vector<flag_value_case>& flag_value_cases();

// A name no other test or test process uses: the prefix, this process's id and a counter.
std::wstring unique_test_name(const std::wstring& prefix);

} // namespace zel::test_support
