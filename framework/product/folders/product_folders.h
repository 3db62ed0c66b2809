// product_folders.h: the program, data and persistent-data folders of the family's products.
//
// A product records its folders as the values "ProgramFolder" and "DataFolder" of its subkey
// (product_subkeys.h). They are looked up in the default registry view of this 32-bit program,
// then in the 64-bit view, then in the 32-bit view; the first view that has the value wins. A
// missing key or value, another type and a refused read all count as absent from that view.
// Nothing is cached: every call reads the registry and the shell folder again.
//
//   std::wstring data = zel::rigwell::GetDataDirectory();              // the running product's
//   std::wstring vpn = zel::rigwell::GetProductProgramDirectory(L"velmora-vpn");
//   std::wstring native = zel::rigwell::GetProgramDirectoryNative();   // ...\x86 on 64-bit Windows
#pragma once
#include <functional>
#include <optional>
#include <string>

#include <windows.h>

namespace zel::rigwell {

// Common application data + "\" + company.
std::wstring GetCompanyDataDirectory();

// The "DataFolder" of the product; for "velmora-av" and "ostrel-av" without one, common
// application data\company\product word. Otherwise zel::exceptions::error 192 "Unable to
// determine data folder!".
std::wstring GetProductDataDirectory(const std::wstring& product_id);

// Common application data\company\Persistent Data\product word.
std::wstring GetPersistentDataDirectory();

// The "ProgramFolder" of the product; none gives zel::exceptions::error 192 "Unable to
// determine program folder of product '<id>'!".
std::wstring GetProductProgramDirectory(const std::wstring& product_id);

// The same for the running product.
std::wstring GetDataDirectory();
std::wstring GetProgramDirectory();

namespace detail {

// Registry views in lookup order: default, 64-bit, 32-bit.
inline constexpr REGSAM folder_lookup_views[] = {0, KEY_WOW64_64KEY, KEY_WOW64_32KEY};

// zel::registry::get_string_value's shape: (root, subkey, value name, out text, view).
using string_value_reader = std::function<bool(HKEY, const wchar_t*, const wchar_t*, std::wstring&, REGSAM)>;

// The value under HKEY_LOCAL_MACHINE\subkey from the first view that has it.
std::optional<std::wstring> read_folder_value(const std::wstring& subkey, const wchar_t* value_name,
                                              const string_value_reader& read);

} // namespace detail

} // namespace zel::rigwell
