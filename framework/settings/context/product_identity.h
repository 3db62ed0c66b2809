// product_identity.h: what the settings layer needs to know about the installed product, as one
// process-wide seam: the product's data and program folders and the company word of its
// registry keys.
//
// The product module answers these questions for the process; a test installs answers of its
// own (fixture folders, a company subkey of its own) before the first settings access.
//
//   zel::settings::SetProductIdentity({[] { return std::wstring(L"C:\\Data\\"); },
//                                      [] { return std::wstring(L"C:\\Program\\"); },
//                                      [] { return std::wstring(L"Ostrel"); }});
//   std::wstring subkey = zel::settings::GetCompanyRegistrySubkey();   // "Ostrel"
#pragma once
#include <functional>
#include <string>

namespace zel::settings {

struct ProductIdentity {
    // Each may throw when the product cannot tell (the caller's fallbacks apply).
    std::function<std::wstring()> data_directory;
    std::function<std::wstring()> program_directory;
    std::function<std::wstring()> company_registry_subkey;
};

// Replaces the process's answers.
void SetProductIdentity(ProductIdentity identity);

std::wstring GetDataDirectory();
std::wstring GetProgramDirectory();
std::wstring GetCompanyRegistrySubkey();

} // namespace zel::settings
