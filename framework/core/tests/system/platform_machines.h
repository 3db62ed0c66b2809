// platform_machines.h: the PE machine value of each platform, shared by the platform tests.
//
//   for (const auto& row : zel::test_support::platform_machines)
//       EXPECT_EQ(platform_from_machine(row.machine), row.platform);
#pragma once
#include "framework/core/system/os_platform.h"

#include <cstdint>

namespace zel::test_support {

struct platform_machine {
    uint16_t machine;
    environment::platform platform;
};

inline constexpr platform_machine platform_machines[] = {
    {0x014C, environment::platform::x86}, {0x8664, environment::platform::x64},
    {0x0200, environment::platform::ia64}, {0x01C4, environment::platform::arm},
    {0xAA64, environment::platform::arm64},
};

} // namespace zel::test_support
