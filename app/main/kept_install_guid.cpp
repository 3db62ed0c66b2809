/*
 * Supplies the install GUID code with two callbacks that read and write a product's GUID in
 * Support.ini. Reading lets through only text in the form of a GUID, so a damaged entry counts as
 * none. Neither callback lets an exception out: a failure costs the kept GUID or the log line, not
 * the run.
 */
#include "app/main/kept_install_guid.h"

#include "app/main/support_ini.h"

#include "framework/product/nimbrel/install_guid.h"
#include "support/collection/log/support_log.h"

#include <atomic>
#include <cwctype>

#include <windows.h>

namespace zel::app {

namespace {

std::wstring key_of(const std::wstring& product_id) {
    return product_id + L".install_guid";
}

// 36 characters as the tool makes them: lower-case hexadecimal digits in groups of 8, 4, 4, 4
// and 12, joined by '-'.
bool is_guid_text(const std::wstring& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The positions follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18 and 23,
        // which leaves 32 digits. Upper-case digits are refused.
        const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
        const wchar_t c = text[at];
        if (dash ? c != L'-' : !(std::iswdigit(c) || (c >= L'a' && c <= L'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace detail {

std::wstring kept_install_guid(const std::wstring& product_id) noexcept {
    try {
        std::wstring kept = read_support_string(key_of(product_id).c_str());
        return is_guid_text(kept) ? kept : std::wstring();
    } catch (...) {
        return {};
    }
}

void keep_install_guid(const std::wstring& product_id, const std::wstring& guid, const std::wstring& path,
                       unsigned long code) noexcept {
    static std::atomic<bool> said{false};
    try {
        const std::wstring key = key_of(product_id);
        DWORD kept = ERROR_SUCCESS;
        {
            // Held over both the comparison and the write, and given up at the end of this block,
            // before anything is logged.
            const support_ini_turn turn;
            // A GUID that the file already holds is not written again and counts as kept.
            if (read_support_string(key.c_str()) != guid && !write_support_string(key.c_str(), guid)) {
                // Read at once, before the end of the turn or the logging can change the last
                // error.
                kept = GetLastError();
            }
        }
        // The exchange lets only one of several threads log. It comes after the write, so later
        // calls still store their GUID; the flag is shared by all products, so a second product
        // gets no line.
        if (said.exchange(true)) {
            return;
        }
        if (kept == ERROR_SUCCESS) {
            support_log("The product's install GUID could not be stored in \"%S\" (code %lu): Support.ini keeps the "
                        "one this tool made, and every run takes it from there",
                        path.c_str(), code);
        } else {
            support_log("The product's install GUID could not be stored in \"%S\" (code %lu), nor kept in "
                        "Support.ini (code %lu): each run makes one of its own, and with it the package's number",
                        path.c_str(), code, kept);
        }
    } catch (...) {
        // No memory for the line or the key: the GUID still serves this process.
    }
}

} // namespace detail

void keep_unstored_install_guids() noexcept {
    nimbrel::set_unstored_guid_keeper({&detail::kept_install_guid, &detail::keep_install_guid});
}

} // namespace zel::app
