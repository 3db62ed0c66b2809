// email_address.h: the check the form makes before it starts a package.
//
// An address is taken when it holds an at sign and a full stop, its last full stop follows its
// last at sign, that full stop is not its last character, and it holds no control character.
#pragma once
#include <string_view>

namespace zel::app {

bool is_valid_email(std::wstring_view address);

} // namespace zel::app
