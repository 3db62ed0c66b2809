#include "app/ui/precheck/installed_product.h"

#include "framework/core/files/foreign_file.h"
#include "framework/core/files/path_text.h"
#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <exception>

namespace zel::app {

namespace {

// Empty when the key names no folder: then there is no setup.ini to look for.
std::wstring setup_folder(HKEY key) {
    std::wstring folder;
    if (registry::get_string_value(key, nullptr, L"SetupFolder", folder)) {
        return folder;
    }
    if (registry::get_string_value(key, nullptr, L"ProgramFolder", folder)) {
        return folder + L"\\setup";
    }
    return {};
}

} // namespace

std::vector<std::wstring> product_install_keys() {
    std::vector<std::wstring> keys;
    try {
        keys.push_back(rigwell::GetProductRegistrySubkey(product::get_product_info().product_id));
    } catch (const std::exception&) {
        // A program that knows no product of its own still finds the company's keys.
    }
    for (const wchar_t* key : {L"Software\\Harlune Software\\Velmora", L"Software\\Harlune Software\\Velmora\\5.0",
                               L"Software\\Harlune Software\\Velmora\\4.0"}) {
        keys.emplace_back(key);
    }
    return keys;
}

bool detect_installed_product(HKEY root, const std::vector<std::wstring>& keys) {
    // Every key is a candidate, not only the first that opens: the older releases' keys lie
    // below the company's product key, which therefore always opens when they exist.
    for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_64KEY}}) {
        for (const std::wstring& subkey : keys) {
            registry::unique_key key;
            if (key.open(root, subkey.c_str(), KEY_QUERY_VALUE | view) != ERROR_SUCCESS) {
                continue;
            }
            // The installer's record counts only as the door lets it be read (foreign_file.h).
            const std::wstring folder = setup_folder(key.get());
            if (!folder.empty() &&
                files::open_foreign_file(files::path_combine(folder, L"setup.ini"), folder, files::foreign_use::read).file) {
                return true;
            }
        }
    }
    return false;
}

bool detect_installed_product() {
    return detect_installed_product(HKEY_LOCAL_MACHINE, product_install_keys());
}

} // namespace zel::app
