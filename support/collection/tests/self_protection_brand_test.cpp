// The self-protection device follows the brand of the running program: BRAND_TEST_DEVICE_NAME
// names the device of this executable's ProductId.
#include "support/collection/self_protection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(self_protection_brand, the_running_brand_chooses_the_device) {
    const std::wstring device = std::wstring(L"\\\\.\\") + BRAND_TEST_DEVICE_NAME;
    EXPECT_EQ(zel::support_fwk::brand_self_protection_device_path(), device);
    EXPECT_EQ(zel::support_fwk::chosen_self_protection_device_path(), device) << "nothing chosen";
}

} // namespace
