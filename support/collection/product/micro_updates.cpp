// micro_updates.cpp: the micro-update list file (see micro_updates.h).
#include "support/collection/product/micro_updates.h"

#include "support/collection/log/support_log.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/package/package_files.h"
#include "support/collection/package/package_own_files.h"
#include "support/collection/product/filetime_text.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/path_text.h"
#include "framework/core/registry/registry.h"
#include "framework/core/text/string_conversion.h"
#include "framework/product/folders/open_key.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <cstdint>
#include <optional>

#include <windows.h>

namespace zel::support_fwk {

namespace {

// Turns the product's registry list of micro-updates into a text file and hands it to the support
// package. The entries are read first, then formatted in memory, and the bytes pass through a file
// in the package's temporary folder that is deleted after packing and after a failed write. An
// unreadable list, an unavailable folder and a failed write each end the job with a log line.
constexpr const wchar_t* file_name = L"av-microupdates.txt";

// An unsigned decimal number of 32 bits, digits only; none for anything else.
std::optional<uint32_t> decimal_number(std::wstring_view text) {
    // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing. 9999999999
    // passes this check and is refused by the range test at the end; leading zeros count toward
    // the ten.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<uint64_t>(c - L'0');
    }
    return number <= UINT32_MAX ? std::optional<uint32_t>(static_cast<uint32_t>(number)) : std::nullopt;
}

void log_failure(uint32_t code) {
    support_log("GetVelmoraMicroupdates failed [error: %d].", static_cast<int>(code));
}

} // namespace

std::string micro_updates_text(const std::vector<std::wstring>& entries) {
    std::string text;
    for (const std::wstring& entry : entries) {
        if (entry.empty()) {
            continue;
        }
        text += to_narrow(entry, CP_ACP);
        // Only the first '=' splits the entry: "a=b=5" leaves "b=5", which is no number, so the
        // line carries no date. "a=1700000000" becomes "a=1700000000 : 11/14/23 22:13:20" in the
        // "C" locale.
        const size_t equals = entry.find(L'=');
        if (equals != std::wstring::npos) {
            if (const std::optional<uint32_t> seconds = decimal_number(std::wstring_view(entry).substr(equals + 1))) {
                text += " : " + to_narrow(support::filetime_to_text(support::time_t_to_filetime(*seconds)));
            }
        }
        text += "\r\n";
    }
    return text;
}

void GetVelmoraMicroupdates() {
    std::vector<std::wstring> entries;
    {
        // The inner scope closes the key before the file work starts.
        registry::unique_key key;
        registry::open_key(false, rigwell::GetProductRegistrySubkey(product::get_product_info().product_id), KEY_READ,
                           key);
        // A missing list means no micro-updates; any other failure would look the same in the
        // package, so it is logged.
        if (!registry::read_micro_updates(key.get(), entries) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            log_failure(GetLastError());
            return;
        }
    }
    const std::string text = micro_updates_text(entries);
    // Also reached when the list held nothing but empty entries.
    if (text.empty()) {
        return;
    }
    const std::wstring temp_folder = package_temp_folder();
    // The empty path carries no error code of its own, so a fixed one is logged.
    if (temp_folder.empty()) {
        log_failure(ERROR_NOT_READY);
        return;
    }
    const std::wstring path = files::path_combine(temp_folder, file_name);
    try {
        files::set_file_content(path, text.data(), text.size());
    } catch (const exceptions::error& failure) {
        note_package_write_failure(static_cast<uint32_t>(failure.code()));
        log_failure(static_cast<uint32_t>(failure.code()));
        note_own_file_missing(file_name, static_cast<uint32_t>(failure.code()));
        // A failed write can leave a partial file behind, which must not stay in the temporary
        // folder.
        DeleteFileW(path.c_str());
        return;
    }
    add_own_file_to_package(file_name, path.c_str(), nullptr, true);
    // The package holds its own copy; the temporary folder must be empty when the package closes.
    DeleteFileW(path.c_str());
}

} // namespace zel::support_fwk
