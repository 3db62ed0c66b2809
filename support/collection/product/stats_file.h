// stats_file.h: writing "EmUpdateStats.txt", an INI-style file, one key at a time.
//
// Keys go through the Windows profile API, so the file is ANSI text with CR LF and no
// byte-order mark, sections stand in the order of their first key, and keys in the order they
// were written. Numbers are written in decimal.
//
//   zel::support::stats_report report(path);
//   report.set(L"Ports", L"Port-7754", L"0");
//   report.error(10061, L"connect-%u", 7754u);
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace zel::support {

class stats_report {
public:
    explicit stats_report(std::wstring path) : path_(std::move(path)) {}

    void set(const wchar_t* section, const wchar_t* key, const std::wstring& value) const;
    void set_number(const wchar_t* section, const wchar_t* key, uint32_t number) const;

    // Formats the key (printf, Microsoft's dialect, at most 1023 characters) and writes it with
    // the code into section "Errors".
    void error(uint32_t code, const wchar_t* key_format, ...) const;

private:
    std::wstring path_;
};

} // namespace zel::support
