#include "support/collection/av_settings.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <exception>

#include <windows.h>

namespace zel::support_fwk {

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

std::shared_ptr<AvSettings> AvSettings::instance() {
    static const std::shared_ptr<AvSettings> settings = std::make_shared<AvSettings>();
    return settings;
}

void AvSettings::set_beta_support_last_upload(uint64_t time) {
    const std::wstring text = std::to_wstring(time);
    if (registryKey.empty()) {
        if (iniPath.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return;
        }
        if (WritePrivateProfileStringW(L"Support", L"BetaSupportLastUpload", text.c_str(), iniPath.c_str())) {
            SetLastError(ERROR_SUCCESS);
        }
        return;
    }
    const std::wstring key_path = registryKey + L"\\Support";
    registry::unique_key key;
    LSTATUS status = key.create(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_SET_VALUE | KEY_WOW64_64KEY);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key.get(), L"BetaSupportLastUpload", 0, REG_QWORD,
                                reinterpret_cast<const BYTE*>(&time), sizeof(time));
    }
    SetLastError(static_cast<DWORD>(status));
}

} // namespace zel::support_fwk
