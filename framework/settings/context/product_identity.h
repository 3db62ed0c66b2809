// product_identity.h: what the settings layer needs to know about the installed product, as one
// process-wide seam: the brand number, the product's data and program folders and the company
// word of its registry keys.
//
// The product-identity module answers these questions for the process; until it is wired in,
// the host (or a test) installs the answers once before the first settings access. Asking a
// question nobody answered throws zel::exceptions::error 1168 (ERROR_NOT_FOUND).
//
//   zel::settings::SetProductIdentity({[] { return 2; }, [] { return std::wstring(L"C:\\Data\\"); },
//                                      [] { return std::wstring(L"C:\\Program\\"); },
//                                      [] { return std::wstring(L"Ostrel"); }});
//   std::wstring file = zel::settings::GetSettingsFileName();   // "settings.ini"
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace zel::settings {

struct ProductIdentity {
    std::function<std::int32_t()> brand;
    // Each may throw when the product cannot tell (the caller's fallbacks apply).
    std::function<std::wstring()> data_directory;
    std::function<std::wstring()> program_directory;
    std::function<std::wstring()> company_registry_subkey;
};

// Replaces the process's answers.
void SetProductIdentity(ProductIdentity identity);

std::int32_t GetBrand();
std::wstring GetDataDirectory();
std::wstring GetProgramDirectory();
std::wstring GetCompanyRegistrySubkey();

// "velmora5.ini" for brand 1, "settings.ini" for every other brand; fixed at the first call.
std::wstring GetSettingsFileName();

} // namespace zel::settings
