#include "support/collection/av_settings.h"

#include "support/collection/log/support_log.h"
#include "support/collection/registry_turns.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/profile_files.h"
#include "framework/core/files/profile_text.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <cwchar>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <windows.h>

namespace zel::support_fwk {

namespace {

constexpr const wchar_t* upload_section = L"Support";
constexpr const wchar_t* upload_name = L"BetaSupportLastUpload";
constexpr const wchar_t* full_dumps_section = L"Common";
constexpr const wchar_t* full_dumps_name = L"WriteFullDumps";

// The profile API returns size - 1 or size - 2 when the value did not fit its buffer.
constexpr DWORD ini_text_capacity = 64;

// The product's ini file holds a few hundred bytes; one beyond this is damaged, and is left as it
// is rather than taken whole into memory to be written again.
constexpr std::size_t damaged_ini_size = 4u << 20;

// The product's file with the key, as the profile functions would write it, or why it is left as
// it is (named in support.log): a file they could not read back as it was (profile_files.h) keeps
// every other setting of the product only if it is not written. A missing file is made.
files::whole_rewrite with_upload_time(const std::optional<std::string>& old, const std::wstring& path,
                                      const std::wstring& text) {
    if (old) {
        std::string reason;
        if (old->size() > damaged_ini_size) {
            reason = "it has more than " + std::to_string(damaged_ini_size) +
                     " bytes, far more than a settings file holds";
        } else {
            switch (profile_rewrite_fault_of(*old)) {
            case profile_rewrite_fault::none:
                break;
            case profile_rewrite_fault::null_character:
                reason = "it holds null characters (text without its byte-order mark, or zeros a crash left), "
                         "whose lines the system's profile functions would cut";
                break;
            case profile_rewrite_fault::undecodable_text:
                reason = "it holds text that does not decode in its encoding, which the system's profile "
                         "functions would change";
                break;
            }
        }
        if (!reason.empty()) {
            support_log("The product's settings file \"%S\" is left as it is: %s, so %S is not written to it",
                        path.c_str(), reason.c_str(), upload_name);
            return {old->size() > damaged_ini_size ? static_cast<DWORD>(ERROR_FILE_TOO_LARGE)
                                                   : static_cast<DWORD>(ERROR_INVALID_DATA),
                    std::nullopt};
        }
    }
    // The key set as the profile functions set it, every other byte kept (profile_text.h).
    std::string bytes = old.value_or("");
    if (!files::set_profile_key(bytes, upload_section, upload_name, text)) {
        return {GetLastError(), std::nullopt};
    }
    return {ERROR_SUCCESS, std::move(bytes)};
}

std::wstring registry_text(const std::wstring& key, const wchar_t* value_name) {
    uint64_t number = 0;
    if (registry::get_qword_value(HKEY_LOCAL_MACHINE, key.c_str(), value_name, number, KEY_WOW64_64KEY)) {
        return std::to_wstring(number);
    }
    std::wstring text;
    if (registry::get_string_value(HKEY_LOCAL_MACHINE, key.c_str(), value_name, text, KEY_WOW64_64KEY)) {
        return text;
    }
    return {};
}

// The product's settings file is read only through the door, judged against the data folder
// that holds it, as the profile functions read it.
std::wstring ini_text(const std::wstring& path, const wchar_t* section, const wchar_t* name) {
    return ini::read_foreign_string(path, files::get_parent_directory(path), section, name, L"");
}

} // namespace

AvSettings::AvSettings() {
    try {
        const std::wstring properties =
            rigwell::GetProductRegistrySubkey(product::get_product_info().product_id) + L"\\properties";
        DWORD use_registry = 0;
        if (registry::get_dword_value(HKEY_LOCAL_MACHINE, properties.c_str(), L"UseRegistry", use_registry) &&
            use_registry != 0) {
            registryKey = properties + L"\\settings";
            return;
        }
    } catch (const exceptions::error&) {
        // The ini file below decides.
    }
    try {
        iniPath = rigwell::GetDataDirectory() + L"\\velmora5.ini";
    } catch (const std::exception&) {
        iniPath.clear();
    }
}

AvSettings::AvSettings(std::wstring ini_path, std::wstring registry_key)
    : iniPath(std::move(ini_path)), registryKey(std::move(registry_key)) {}

std::shared_ptr<AvSettings> AvSettings::instance() {
    static const std::shared_ptr<AvSettings> settings = std::make_shared<AvSettings>();
    return settings;
}

void AvSettings::set_beta_support_last_upload(uint64_t time) const {
    const std::wstring text = std::to_wstring(time);
    if (registryKey.empty()) {
        if (iniPath.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return;
        }
        SetLastError(files::write_foreign_file(iniPath, files::get_parent_directory(iniPath), files::missing_folders::fail,
                                               [&](const std::optional<std::string>& old) {
                                                   return with_upload_time(old, iniPath, text);
                                               }));
        return;
    }
    const std::wstring key_path = registryKey + L"\\" + upload_section;
    const own_registry_write turn; // the product's key may be being exported (registry_turns.h)
    registry::unique_key key;
    LSTATUS status = key.create(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_SET_VALUE | KEY_WOW64_64KEY);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key.get(), upload_name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&time),
                                sizeof(time));
    }
    SetLastError(static_cast<DWORD>(status));
}

std::wstring AvSettings::get_beta_support_last_upload() const {
    if (!registryKey.empty()) {
        return registry_text(registryKey + L"\\" + upload_section, upload_name);
    }
    if (iniPath.empty()) {
        return {};
    }
    // The profile functions' buffer of 64 characters: a value of 62 or more did not fit.
    const std::wstring text = ini_text(iniPath, upload_section, upload_name);
    return text.size() >= ini_text_capacity - 2 ? std::wstring() : text;
}

bool AvSettings::write_full_dumps() const {
    if (!registryKey.empty()) {
        const std::wstring key_path = registryKey + L"\\" + full_dumps_section;
        DWORD value = 0;
        return registry::get_dword_value(HKEY_LOCAL_MACHINE, key_path.c_str(), full_dumps_name, value,
                                         KEY_WOW64_64KEY) &&
               value != 0;
    }
    // The leading decimal number, as GetPrivateProfileIntW reads it.
    return !iniPath.empty() && std::wcstol(ini_text(iniPath, full_dumps_section, full_dumps_name).c_str(), nullptr, 10) != 0;
}

} // namespace zel::support_fwk
