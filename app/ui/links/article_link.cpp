#include "app/ui/links/article_link.h"

#include "app/texts/ui_texts.h"

#include "framework/product/identity/product_info.h"

#include <exception>

namespace zel::app {

std::wstring article_link(support_article role) {
    int32_t brand = 1;
    try {
        brand = product::get_product_info().brand;
    } catch (const std::exception&) {
        // Without an identity the first brand's articles are the best guess.
    }
    return support_article_address(role, brand, ui_language());
}

} // namespace zel::app
