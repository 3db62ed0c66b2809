// product_folders.cpp: product folders from the registry (see product_folders.h).
#include "framework/product/folders/product_folders.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/registry/registry.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <shlobj.h>

namespace zel::rigwell {

namespace {

std::wstring common_app_data() {
    return files::get_shell_folder_path(CSIDL_COMMON_APPDATA);
}

// Supplies the real registry read; the order of the views and the choice among them stay in
// read_folder_value, which works with any reader.
std::optional<std::wstring> read_product_folder(const std::wstring& product_id, const wchar_t* value_name) {
    return detail::read_folder_value(GetProductRegistrySubkey(product_id), value_name,
                                     [](HKEY root, const wchar_t* subkey, const wchar_t* name, std::wstring& value,
                                        REGSAM view) { return registry::get_string_value(root, subkey, name, value, view); });
}

} // namespace

namespace detail {

std::optional<std::wstring> read_folder_value(const std::wstring& subkey, const wchar_t* value_name,
                                              const string_value_reader& read) {
    // The order of folder_lookup_views is the precedence: the first view that yields the value
    // wins. A read that returns false, for whatever reason, just moves on to the next view, and an
    // empty string that was read successfully counts as found.
    for (const REGSAM view : folder_lookup_views) {
        std::wstring value;
        if (read(HKEY_LOCAL_MACHINE, subkey.c_str(), value_name, value, view)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace detail

std::wstring GetCompanyDataDirectory() {
    return common_app_data() + L"\\" + product::get_product_info().company;
}

std::wstring GetProductDataDirectory(const std::wstring& product_id) {
    // A registered folder takes precedence over the built path, so an installation in another
    // place is respected.
    if (std::optional<std::wstring> folder = read_product_folder(product_id, L"DataFolder")) {
        return *folder;
    }
    // Only these two ids have a fallback. The path comes from the running product's company and
    // product word; product_id merely decides whether it applies.
    if (product_id == L"velmora-av" || product_id == L"ostrel-av") {
        return support::format_wide(L"%s\\%s\\%s", common_app_data().c_str(), product::get_product_info().company.c_str(),
                                    product::product_word().c_str());
    }
    throw exceptions::error(192, "Unable to determine data folder!");
}

// Built without a look at the registry, so a registered DataFolder has no influence on it.
std::wstring GetPersistentDataDirectory() {
    return support::format_wide(L"%s\\%s\\Persistent Data\\%s", common_app_data().c_str(),
                                product::get_product_info().company.c_str(), product::product_word().c_str());
}

// Unlike the data folder, this one has no fallback for any product: without a registered value the
// call throws error 192.
std::wstring GetProductProgramDirectory(const std::wstring& product_id) {
    if (std::optional<std::wstring> folder = read_product_folder(product_id, L"ProgramFolder")) {
        return *folder;
    }
    throw exceptions::error(192, L"Unable to determine program folder of product '%s'!", product_id.c_str());
}

std::wstring GetDataDirectory() {
    return GetProductDataDirectory(product::get_product_info().product_id);
}

// Takes the id of the running product; the error for a missing registration passes through to the
// caller.
std::wstring GetProgramDirectory() {
    return GetProductProgramDirectory(product::get_product_info().product_id);
}

} // namespace zel::rigwell
