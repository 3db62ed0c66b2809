// upload_time.cpp: the time of the last upload (see upload_time.h).
#include "app/generation/upload_time.h"

#include "support/collection/log/support_log.h"

#include <cstdint>

#include <windows.h>

namespace zel::app {

void record_upload_time(const support_fwk::AvSettings& settings) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    settings.set_beta_support_last_upload((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    // A time that is not stored makes the next beta package add dumps uploaded already.
    if (const DWORD code = GetLastError(); code != ERROR_SUCCESS) {
        support_log_win32_error(code, L"Unable to store the last upload time");
    }
}

} // namespace zel::app
