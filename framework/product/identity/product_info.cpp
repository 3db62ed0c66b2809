// product_info.cpp: the process's product identity (see product_info.h).
#include "framework/product/identity/product_info.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/registry/registry.h"
#include "framework/product/identity/image_product_id.h"

#include <cwchar>
#include <string_view>

#include <windows.h>

namespace zel::product {

namespace {

// Turns the executable's product id into a brand record: the id's prefix picks a row of a constant
// table, and one registry read adds the Nimbrel flag. The record is built on first use and then
// shared read-only; the two name helpers choose their text from it and keep that too. Failures
// reach the caller as exceptions.
struct brand_row {
    int32_t brand;
    const wchar_t* brand_key;
    const wchar_t* short_code;
    const wchar_t* company;
    const wchar_t* brand_word;
    const wchar_t* registry_vendor;
    int32_t vendor_kind;
};

// Rows are filled by position, so their order must follow the struct. The company and registry
// vendor words differ only for Ostrel.
constexpr brand_row brands[] = {
    {1, L"velmora", L"zel", L"Velmora Software", L"Velmora", L"Velmora Software", 0},
    {2, L"ostrel", L"ostrel", L"Ostrel", L"Ostrel", L"Ostrel Technologies", 1},
    {3, L"drovane", L"qdv", L"Drovane", L"Drovane", L"Drovane", 2},
    {4, L"maltrope", L"mrp", L"Maltrope", L"Maltrope", L"Maltrope", 0},
};

product_info build_product_info() {
    const product_id_read id = read_product_id();
    if (!id.found) {
        throw exceptions::error(id.text);
    }
    return deduce_brand(id.text);
}

} // namespace

// Only the prefix is checked: "velmora-xyz" passes here as brand 1, although
// product_registry_subkey would reject it.
product_info deduce_brand(const wchar_t* product_id) {
    const std::wstring_view id(product_id);
    const std::size_t dash = id.find(L'-');
    const brand_row* row = nullptr;
    if (dash != std::wstring_view::npos) {
        for (const brand_row& candidate : brands) {
            // The whole prefix must match, up to the first dash: "velmora-av-vps" is cut at 7 and
            // gives "velmora".
            if (id.substr(0, dash) == candidate.brand_key) {
                row = &candidate;
                break;
            }
        }
    }
    if (!row) {
        throw exceptions::fatal(192, format_to_utf8(L"Unable to deduce brand from product identifier '%s'!", product_id));
    }
    product_info info;
    info.brand = row->brand;
    info.product_id = id;
    info.short_code = row->short_code;
    info.brand_key = row->brand_key;
    info.company = row->company;
    info.brand_word = row->brand_word;
    info.registry_vendor = row->registry_vendor;
    info.vendor_kind = row->vendor_kind;
    // This must come after brand_word is set, because the registry key name is built from it.
    info.nimbrel_enabled = read_nimbrel_enabled(info.brand_word);
    return info;
}

bool read_nimbrel_enabled(const std::wstring& brand_word) {
    DWORD value = 0;
    const std::wstring key = brand_word + L"PersistentStorage";
    // A failed read ends the test before value is looked at. For Velmora the key is
    // VelmoraPersistentStorage.
    return registry::get_dword_value(HKEY_CLASSES_ROOT, key.c_str(), L"NimbrelEnabled", value) && value == 1;
}

const product_info& get_product_info() {
    // A build that throws leaves the static unbuilt, so the next call tries again.
    static const product_info info = build_product_info();
    return info;
}

const std::wstring& product_word() {
    // If get_product_info throws, the static stays unbuilt and a later call tries again.
    static const std::wstring word = get_product_info().brand == 1 ? L"Velmora" : L"Antivirus";
    return word;
}

const std::wstring& antivirus_display_name() {
    static const std::wstring name = get_product_info().brand == 1 ? L"Velmora Antivirus" : L"Ostrel Antivirus";
    return name;
}

} // namespace zel::product
