// av_settings.h: the installed product's own settings store, where the tool records the time of
// its last upload ("BetaSupportLastUpload", section "Support") and reads whether the product
// writes full dumps ("WriteFullDumps", section "Common").
//
// The store is the product's registry key when its "properties\UseRegistry" (default view) is
// set: the values then live below "properties\settings" in the 64-bit view. Otherwise it is
// "velmora5.ini" in the product's data folder. The process-wide instance decides once. When
// neither could be worked out, reads are neutral (empty text, false) and writes do nothing.
//
//   FILETIME now; GetSystemTimeAsFileTime(&now);
//   zel::support_fwk::AvSettings::instance()->set_beta_support_last_upload(
//       (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
//   const zel::support_fwk::AvSettings ini(data_folder + L"\\velmora5.ini", L"");
//   if (ini.write_full_dumps()) { ... }
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace zel::support_fwk {

class AvSettings {
public:
    // Decides the store; never throws. Both paths stay empty when no store could be found.
    AvSettings();
    // A store given directly: the registry key (below HKEY_LOCAL_MACHINE) when not empty, else
    // the ini file.
    AvSettings(std::wstring ini_path, std::wstring registry_key);

    static std::shared_ptr<AvSettings> instance();

    // Stores the time (a FILETIME count) as decimal text (ini) or REG_QWORD (registry); the
    // write's Win32 code is left in the thread's last error. The ini file is the product's, not
    // the tool's: one the system's profile functions cannot write back whole is left as it is,
    // and support.log says why: more than 4 MiB (damaged, ERROR_FILE_TOO_LARGE), null characters
    // or text that does not decode (ERROR_INVALID_DATA), a link to another file or a file with
    // another name (ERROR_CANT_ACCESS_FILE), or a file that cannot be read (its code).
    void set_beta_support_last_upload(uint64_t time) const;

    // The stored time as decimal text; empty when none is stored or it cannot be read. The
    // registry value is read as the REG_QWORD the write stores, or as text.
    std::wstring get_beta_support_last_upload() const;

    // Whether "WriteFullDumps" is non-zero; false when it cannot be read.
    bool write_full_dumps() const;

    std::wstring iniPath;
    std::wstring registryKey;  // below HKEY_LOCAL_MACHINE
};

} // namespace zel::support_fwk
