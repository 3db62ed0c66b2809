#include "app/ui/email_address.h"

namespace zel::app {

bool is_valid_email(std::wstring_view address) {
    const std::size_t at = address.rfind(L'@');
    const std::size_t dot = address.rfind(L'.');
    return at != std::wstring_view::npos && dot != std::wstring_view::npos && dot > at && dot + 1 < address.size();
}

} // namespace zel::app
