// dump_file_value.h: the system's "DumpFile" value (where the full memory dump lies) set for one
// test, and restored as it was when the test ends. Test programs that run at once in one prefix
// take turns on it (a named mutex), as it is the machine's one value.
#pragma once
#include "framework/core/handles/named_mutex_turn.h"

#include <string>

#include <windows.h>

namespace generation_test {

class dump_file_value {
public:
    static constexpr wchar_t subkey[] = L"System\\CurrentControlSet\\Control\\CrashControl";

    explicit dump_file_value(const std::wstring& value)
        : turn_(L"Local\\caseloom-test-DumpFile", 10 * 60 * 1000) { // far above any test's hold of it
        DWORD size = sizeof saved_;
        had_value_ = RegGetValueW(HKEY_LOCAL_MACHINE, subkey, L"DumpFile", RRF_RT_ANY | RRF_NOEXPAND, &saved_type_,
                                  saved_, &size) == ERROR_SUCCESS;
        saved_size_ = size;
        set_ = turn_.held() && RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey, L"DumpFile", REG_EXPAND_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~dump_file_value() {
        if (had_value_) {
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey, L"DumpFile", saved_type_, saved_, saved_size_);
        } else {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, subkey, L"DumpFile");
        }
    }
    dump_file_value(const dump_file_value&) = delete;
    dump_file_value& operator=(const dump_file_value&) = delete;

    bool set() const { return set_; }

private:
    zel::win::named_mutex_turn turn_;
    bool had_value_ = false;
    bool set_ = false;
    DWORD saved_type_ = 0;
    DWORD saved_size_ = 0;
    BYTE saved_[2048] = {};
};

} // namespace generation_test
