#include "app/ui/email_address.h"

#include "app/main/support_ini.h"

namespace zel::app {

bool is_valid_email(std::wstring_view address) {
    const std::size_t at = address.rfind(L'@');
    const std::size_t dot = address.rfind(L'.');
    // A control character is no part of an address; a line break would also add keys of its own
    // to the settings file the address is saved in.
    return !has_control_character(address) && at != std::wstring_view::npos && dot != std::wstring_view::npos &&
           dot > at && dot + 1 < address.size();
}

} // namespace zel::app
