// product_placeholder_values.cpp: product placeholders from the product code (see
// product_placeholder_values.h).
#include "support/collection/script/product_placeholder_values.h"

#include "framework/product/folders/native_program_folder.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/setup_info/setup_info.h"

namespace zel::support_fwk {

namespace {

// Read once per process; a load that throws is tried again by the next expansion.
const std::wstring& persistent_data_path() {
    // Worker threads can expand texts at the same time: one of them runs the lambda while the
    // others wait, and after a load that succeeds the path never changes.
    static const std::wstring path = [] {
        SetupInfo info;
        info.load();
        return info.persistentDataFolder;
    }();
    return path;
}

} // namespace

// Environment calls this after releasing its own lock, so several threads can be in here at once;
// the class has no fields to guard. An exception from a product call passes through to whoever
// expands the text.
std::wstring installed_product_values::value(product_placeholder which) {
    switch (which) {
    case product_placeholder::company_data_directory:
        return rigwell::GetCompanyDataDirectory();
    case product_placeholder::company_registry_subkey:
        return rigwell::GetCompanyRegistrySubkey();
    case product_placeholder::data_directory:
        return rigwell::GetDataDirectory();
    case product_placeholder::persistent_registry_subkey:
        // Brand 2 alone gets the Ostrel name; any other brand number falls to the Velmora one.
        return product::get_product_info().brand == 2 ? L"OstrelPersistentStorage" : L"VelmoraPersistentStorage";
    case product_placeholder::program_directory_root:
        return rigwell::GetProgramDirectory();
    case product_placeholder::program_directory_native:
        return rigwell::GetProgramDirectoryNative();
    case product_placeholder::persistent_data_path:
        return persistent_data_path();
    }
    // Each enumerator returns above, so only a number outside the enumeration gets here, and it
    // yields an empty text.
    return {};
}

} // namespace zel::support_fwk
