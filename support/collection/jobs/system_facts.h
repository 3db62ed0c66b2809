// system_facts.h: the facts about the computer that the system-information job reports:
// folders, locale, keyboard layouts, install, clock and update times, uptime.
//
// Gathering absorbs the failure of a single fact (it keeps its empty or zero value); only the
// Windows folder's lookup may throw. Times are seconds since 1970-01-01; the local time is the
// wall clock read as if it were UTC. Reading the keyboard layouts leaves the first layout of the
// system's list active on the calling thread.
//
//   const zel::support_fwk::SystemFacts facts;
//   std::string uptime = zel::support_fwk::running_time_text(facts.uptimeSeconds);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::support_fwk {

struct SystemFacts {
    SystemFacts();

    std::wstring windowsDirectory;
    std::wstring countryName;
    std::wstring languageName;
    std::vector<std::wstring> keyboardLayouts; // the system's list in reverse order
    int64_t installTime = 0;                   // 0 when "InstallDate" cannot be read
    int64_t systemTime = 0;
    int64_t localTime = 0;
    uint64_t uptimeSeconds = 0;
    int64_t latestUpdateTime = 0;              // 0 when no update time was read
};

// Windows Update's "LastSuccessTime" text, six decimal numbers "%d-%d-%d %d:%d:%d" (year,
// month, day, hour, minute, second, UTC; "%i" would take "08" for a bad octal number) into
// seconds; a date the system cannot convert gives 0. Fewer than six numbers throw
// zel::exceptions::error -1 "Invalid format of last success update time!".
int64_t parse_last_success_time(const std::wstring& text);

// The "Layout Text" of every installed keyboard layout that has one, last layout first.
std::vector<std::wstring> keyboard_layout_texts();

// "ProductName" of the Windows version key, kept for the process after the first read that
// succeeds; a read that fails throws as read_product_name, and the next call reads again.
std::wstring windows_product_name();

// The REG_SZ "ProductName" of the key, read into 128 bytes: a name of 64 characters or more does
// not fit. Throws zel::exceptions::error "Unable to get ProductName from CurrentVersion registry
// key!" with the registry's status.
std::wstring read_product_name(HKEY root, const wchar_t* subkey);

} // namespace zel::support_fwk
