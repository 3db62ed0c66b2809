// system_facts.cpp: gathering the computer's facts (see system_facts.h).
#include "support/collection/jobs/system_facts.h"

#include "support/collection/product/filetime_text.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/registry/registry.h"

#include <cwchar>
#include <mutex>
#include <optional>

#include <shlobj.h>
#include <windows.h>

namespace zel::support_fwk {

namespace {

// Collects facts about the computer from the registry, the locale, the clocks and the keyboard
// layouts. The SystemFacts constructor drives most of it, calling one helper for each fact and
// turning times into seconds since 1970. The Windows product name is read separately, through a
// cache that threads share under a lock. Reading the layouts changes the calling thread's active
// layout, so it is not a mere query.
constexpr const wchar_t* version_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const wchar_t* update_results_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\Results\\Install";

std::wstring locale_text(LCTYPE type) {
    wchar_t text[64] = {};
    // The 64 characters include the terminating null: a longer name makes the call return 0, which
    // gives an empty text.
    return GetLocaleInfoW(0, type, text, 64) != 0 ? std::wstring(text) : std::wstring();
}

int64_t seconds_of(const SYSTEMTIME& time) noexcept {
    FILETIME converted{};
    SystemTimeToFileTime(&time, &converted);
    return support::seconds_since_1970(converted);
}

int64_t install_time() {
    DWORD installed = 0;
    // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit view of the key too. The DWORD widens
    // without a sign, so a value above 0x7FFFFFFF stays positive.
    return registry::get_dword_value(HKEY_LOCAL_MACHINE, version_key, L"InstallDate", installed, KEY_WOW64_64KEY)
               ? installed
               : 0;
}

int64_t latest_update_time() {
    std::wstring text;
    if (!registry::get_string_value(HKEY_LOCAL_MACHINE, update_results_key, L"LastSuccessTime", text,
                                    KEY_WOW64_64KEY)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to get last success update time!");
    }
    return parse_last_success_time(text);
}

} // namespace

// The Windows folder is the first member to be initialized, so a throw from its lookup ends
// construction before keyboard_layout_texts has switched any layout.
SystemFacts::SystemFacts()
    : windowsDirectory(files::get_shell_folder_path(CSIDL_WINDOWS)), countryName(locale_text(LOCALE_SNATIVECTRYNAME)),
      languageName(locale_text(LOCALE_SNATIVELANGNAME)), keyboardLayouts(keyboard_layout_texts()),
      installTime(install_time()) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    systemTime = seconds_of(now);
    // The wall clock goes through the same conversion as UTC, so at UTC+2 localTime is about 7200
    // larger than systemTime.
    GetLocalTime(&now);
    localTime = seconds_of(now);
    uptimeSeconds = GetTickCount64() / 1000;
    try {
        latestUpdateTime = latest_update_time();
    } catch (const exceptions::error&) {
        // Machines that never updated have no time; the report then shows 1970.
        latestUpdateTime = 0;
    }
}

int64_t parse_last_success_time(const std::wstring& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // swscanf returns how many numbers it stored, or a negative value for an empty text, and both
    // cases below six throw. Text after the sixth number is ignored. For example "1970-01-02
    // 00:00:10" gives 86400 + 10 = 86410 seconds.
    if (std::swscanf(text.c_str(), L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 6) {
        throw exceptions::error(exceptions::no_code, "Invalid format of last success update time!");
    }
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<BYTE>(month);
    time.wDay = static_cast<BYTE>(day);
    time.wHour = static_cast<BYTE>(hour);
    time.wMinute = static_cast<BYTE>(minute);
    time.wSecond = static_cast<BYTE>(second);
    FILETIME converted{};
    // An impossible date such as month 13 makes the conversion fail. A FILETIME of zero, the start
    // of 1601, is treated as no time as well.
    if (!SystemTimeToFileTime(&time, &converted) || (converted.dwLowDateTime == 0 && converted.dwHighDateTime == 0)) {
        return 0;
    }
    return support::seconds_since_1970(converted);
}

std::vector<std::wstring> keyboard_layout_texts() {
    const int count = GetKeyboardLayoutList(0, nullptr);
    std::vector<HKL> layouts(count > 0 ? static_cast<size_t>(count) : 0, nullptr);
    if (!layouts.empty()) {
        // The first call only counts. The second may fill in fewer layouts than that, and the
        // resize drops the unused null handles.
        layouts.resize(static_cast<size_t>(GetKeyboardLayoutList(count, layouts.data())));
    }
    std::vector<std::wstring> texts;
    for (auto layout = layouts.rbegin(); layout != layouts.rend(); ++layout) {
        // GetKeyboardLayoutNameW names only the calling thread's active layout, so each one has to
        // be activated first. The name, such as 00000409, is also the name of the layout's
        // registry key.
        ActivateKeyboardLayout(*layout, 0);
        wchar_t name[KL_NAMELENGTH] = {};
        if (!GetKeyboardLayoutNameW(name)) {
            continue;
        }
        const std::wstring key = std::wstring(L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\") + name;
        std::wstring text;
        if (registry::get_string_value(HKEY_LOCAL_MACHINE, key.c_str(), L"Layout Text", text)) {
            texts.push_back(std::move(text));
        }
    }
    return texts;
}

std::wstring windows_product_name() {
    // Read once per process; a failed read is tried again by the next run.
    static std::mutex lock;
    static std::optional<std::wstring> cached;
    // Held during the read, so threads that arrive together wait and share one result. A throw
    // leaves cached empty and the guard releases the lock.
    const std::lock_guard guard(lock);
    if (!cached) {
        cached = read_product_name(HKEY_LOCAL_MACHINE, version_key);
    }
    return *cached;
}

std::wstring read_product_name(HKEY root, const wchar_t* subkey) {
    wchar_t name[64] = {};
    DWORD size = sizeof name;
    // The size goes in as bytes, 64 * 2 = 128, and must hold the terminating null, which
    // RegGetValueW ensures. A value of a type other than REG_SZ fails too.
    const LSTATUS status = RegGetValueW(root, subkey, L"ProductName", RRF_RT_REG_SZ, nullptr, name, &size);
    if (status != ERROR_SUCCESS) {
        throw exceptions::error(status, "Unable to get ProductName from CurrentVersion registry key!");
    }
    return name;
}

} // namespace zel::support_fwk
