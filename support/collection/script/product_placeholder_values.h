// product_placeholder_values.h: the installed product's answers for the product placeholders.
//
// The company and product folders and subkeys come from the product code on every expansion
// that needs them; the persistent data path comes from a product-state record loaded once per
// process, on first use. A value the product code cannot tell fails with its error (192 for a
// product folder that cannot be determined).
//
//   zel::support_fwk::Environment::instance()->setProductValues(
//       std::make_shared<zel::support_fwk::installed_product_values>());
#pragma once
#include "support/collection/script/script_environment.h"

namespace zel::support_fwk {

class installed_product_values final : public product_values_ifc {
public:
    std::wstring value(product_placeholder which) override;
};

} // namespace zel::support_fwk
