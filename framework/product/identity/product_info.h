// product_info.h: which brand and product this program serves.
//
// One executable serves every brand of the family; the "ProductId" string of its own version
// resource ("ostrel-av") decides which, once per process. The text before the first '-' names
// the brand: 1 Velmora, 2 Ostrel, 3 Drovane, 4 Maltrope. The record is built by the first
// get_product_info and never changes afterwards; a build that failed is tried again by the
// next call.
//
//   const zel::product::product_info& product = zel::product::get_product_info();
//   if (product.brand == 2) { ... }
//   std::wstring key = L"SOFTWARE\\" + product.company;
#pragma once
#include <cstdint>
#include <string>

namespace zel::product {

struct product_info {
    int32_t brand = 0;
    std::wstring product_id;       // exactly as found, e.g. "ostrel-av"
    bool nimbrel_enabled = false;  // the installed product runs on the Nimbrel framework
    std::wstring short_code;       // "zel", "ostrel", "qdv", "mrp"
    std::wstring brand_key;        // the id prefix: "velmora", "ostrel", "drovane", "maltrope"
    std::wstring company;          // in registry and folder paths: "Velmora Software", "Ostrel", ...
    std::wstring brand_word;       // in registry key names: "Velmora", "Ostrel", ...
    std::wstring registry_vendor;  // "Velmora Software", "Ostrel Technologies", ...
    int32_t vendor_kind = 0;       // 0, 1 or 2
};

// The process's record. The first call reads the product id (zel::exceptions::error with one of
// the texts of image_product_id.h when that fails) and deduces the brand.
const product_info& get_product_info();

// The record of a product id. A missing '-' or an unknown prefix (compared exactly) throws
// zel::exceptions::fatal 192 "Unable to deduce brand from product identifier '<id>'!". The
// Nimbrel flag comes from the registry (read_nimbrel_enabled).
product_info deduce_brand(const wchar_t* product_id);

// True only when HKEY_CLASSES_ROOT\<brand word>PersistentStorage holds "NimbrelEnabled" as a
// REG_DWORD equal to 1; anything else, a missing key included, is false.
bool read_nimbrel_enabled(const std::wstring& brand_word);

// "Velmora" for brand 1, "Antivirus" otherwise: the last folder of the default data folder and
// of the persistent-data folder.
const std::wstring& product_word();

// "Velmora Antivirus" for brand 1, "Ostrel Antivirus" otherwise: the product's service display
// name.
const std::wstring& antivirus_display_name();

} // namespace zel::product
