// kept_install_guid.h: the product's install GUID, kept in "Support.ini" while the product's own
// file does not take it.
//
// A Nimbrel product without an install GUID gets one from the tool, stored in its nimbrel.ini.
// Where that file cannot take it (a user without rights to the product's folder, a file another
// program holds), the GUID would be made anew by every run, and with it the package's number and
// the client of the analytics events. The keeper installed here keeps the GUID the tool made
// under the key "<product id>.install_guid" of "Support.ini" (the tool's own file), and the next
// run takes it from there (and stores it in nimbrel.ini once that file takes it). support.log says
// once in the process that nimbrel.ini did not take the GUID, and whether Support.ini keeps it.
//
//   zel::app::keep_unstored_install_guids();   // once, as the program starts
#pragma once
#include <string>

namespace zel::app {

void keep_unstored_install_guids() noexcept;

namespace detail {

// The GUID kept for the product, empty when none is (or the key holds anything but a GUID).
std::wstring kept_install_guid(const std::wstring& product_id) noexcept;
// Keeps the GUID that the product's file (path) did not take (code), and says so once.
void keep_install_guid(const std::wstring& product_id, const std::wstring& guid, const std::wstring& path,
                       unsigned long code) noexcept;

} // namespace detail

} // namespace zel::app
