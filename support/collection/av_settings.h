// av_settings.h: the installed product's own settings store, where the tool records the time of
// its last upload ("BetaSupportLastUpload", section "Support").
//
// The store is the product's registry key when its "properties\UseRegistry" is set (64-bit
// view), else its "velmora5.ini" in the data folder; decided once per process. So far only
// the upload time is written here.
//
//   FILETIME now; GetSystemTimeAsFileTime(&now);
//   zel::support_fwk::AvSettings::instance()->set_beta_support_last_upload(
//       (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace zel::support_fwk {

class AvSettings {
public:
    // Decides the store; never throws. Both paths stay empty when no store could be found.
    AvSettings();

    static std::shared_ptr<AvSettings> instance();

    // Stores the time (a FILETIME count) as decimal text (ini) or REG_QWORD (registry); the
    // write's Win32 code is left in the thread's last error.
    void set_beta_support_last_upload(uint64_t time);

    std::wstring iniPath;
    std::wstring registryKey;  // below HKEY_LOCAL_MACHINE
};

} // namespace zel::support_fwk
