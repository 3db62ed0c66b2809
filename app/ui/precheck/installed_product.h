// installed_product.h: is the security product installed? It is when its installer's
// "setup.ini" can be opened, in the setup folder one of the product's keys names.
//
// The keys below HKEY_LOCAL_MACHINE, in order: the running product's own subkey, the company's
// product key and its "\5.0" and "\4.0" (older releases); all four in the process's registry
// view first, then in the 64-bit view. The setup folder is the key's "SetupFolder", else its
// "ProgramFolder" with "setup". Each key is tried in turn until one leads to a setup.ini.
//
//   if (zel::app::detect_installed_product()) { ... }
#pragma once
#include <string>
#include <vector>
#include <windows.h>

namespace zel::app {

std::vector<std::wstring> product_install_keys();

// The same search below root with the given keys (tests use keys of their own).
bool detect_installed_product(HKEY root, const std::vector<std::wstring>& keys);

bool detect_installed_product();

} // namespace zel::app
