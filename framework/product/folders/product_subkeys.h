// product_subkeys.h: where each product of the family keeps its registry subkey.
//
// Every known product id maps to a subkey below HKEY_LOCAL_MACHINE: "SOFTWARE\<company>\<product>"
// for the products, "SYSTEM\Software\<company>\Nimbrel" for the framework ids. Ids compare
// exactly. The company words of the table are literal and do not follow the running brand.
//
//   std::wstring key = zel::rigwell::product_registry_subkey(L"ostrel-av");   // SOFTWARE\Ostrel\Antivirus
//   std::wstring own = zel::rigwell::GetProductRegistrySubkey(zel::product::get_product_info().product_id);
#pragma once
#include <string>

namespace zel::rigwell {

// The subkey of a product id; an id outside the table throws zel::exceptions::fatal 192
// "Unable to determine registry subkey for product '<id>'!".
std::wstring product_registry_subkey(const std::wstring& product_id);

// product_registry_subkey, kept for the process once it succeeded for that id.
const std::wstring& GetProductRegistrySubkey(const std::wstring& product_id);

// "SOFTWARE\" + the running brand's company word, built once.
const std::wstring& GetCompanyRegistrySubkey();

} // namespace zel::rigwell
