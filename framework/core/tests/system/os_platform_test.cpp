// Platform codes: names, PE machine values, the native-platform decision and the error texts.
#include "framework/core/system/environment_errors.h"
#include "framework/core/system/os_platform.h"

#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/system/platform_machines.h"

#include <gtest/gtest.h>

namespace zel::environment {
namespace {

using test_support::caught;

TEST(os_platform, architecture_names_of_the_five_platforms) {
    EXPECT_STREQ(architecture_name(platform::x86), L"x86");
    EXPECT_STREQ(architecture_name(platform::x64), L"x64");
    EXPECT_STREQ(architecture_name(platform::ia64), L"ia64");
    EXPECT_STREQ(architecture_name(platform::arm), L"arm");
    EXPECT_STREQ(architecture_name(platform::arm64), L"arm64");
}

// The codes 0 and 6 name no platform, and the cast is what lets such values reach
// architecture_name at all.
TEST(os_platform, unknown_platform_codes_throw_platform_error) {
    const struct {
        uint32_t code;
        const char* what;
    } rows[] = {
        {0, "Unable to translate platform name (0)!"},
        {6, "Unable to translate platform name (6)!"},
        {0xFFFFFFFF, "Unable to translate platform name (-1)!"},  // formatted as signed 32-bit
    };
    for (const auto& row : rows) {
        const auto e = caught<platform_error>([&] { architecture_name(static_cast<platform>(row.code)); });
        // This has to be fatal, because the lines below dereference e, which is empty when nothing
        // was thrown.
        ASSERT_TRUE(e) << "no error for " << row.code;
        EXPECT_STREQ(e->what(), row.what);
        EXPECT_EQ(e->code(), -1);
    }
}

TEST(os_platform, machine_values_map_to_platforms) {
    for (const auto& row : test_support::platform_machines) {
        EXPECT_EQ(platform_from_machine(row.machine), row.platform) << row.machine;
    }
}

// Machine values must match exactly: 0x01C0 is refused although 0x01C4 is mapped to arm. The text
// gives the value in decimal, so 0x01C0 appears as 448.
TEST(os_platform, unknown_machine_values_throw_image_machine_error_1630) {
    const struct {
        uint16_t machine;
        const char* what;
    } rows[] = {
        {0x0000, "Unable to convert image machine (0) to platform enumeration!"},
        {0x01C0, "Unable to convert image machine (448) to platform enumeration!"},  // ARM without Thumb-2
        {0xFFFF, "Unable to convert image machine (65535) to platform enumeration!"},  // unsigned 16-bit
    };
    for (const auto& row : rows) {
        const auto e = caught<image_machine_error>([&] { platform_from_machine(row.machine); });
        ASSERT_TRUE(e) << "no error for " << row.machine;
        EXPECT_STREQ(e->what(), row.what);
        EXPECT_EQ(e->code(), 1630);
    }
}

// A machine value, when present, decides alone: 0x014C gives x86 even with a nonzero WOW64 word.
// Without one, the word decides, and any nonzero word means a 32-bit process on a 64-bit system,
// taken as x64. Arm64 can therefore only be recognised through the machine value.
TEST(os_platform, native_platform_decision) {
    const struct {
        const char* name;
        std::optional<uint16_t> native_machine;
        uint32_t wow64_word;
        platform expected;
    } rows[] = {
        {"IsWow64Process2 names x64", 0x8664, 0, platform::x64},
        {"IsWow64Process2 names arm64", 0xAA64, 0x7FFE0000, platform::arm64},
        {"IsWow64Process2 wins over the WOW64 word", 0x014C, 0x7FFE0000, platform::x86},
        {"without IsWow64Process2, under WOW64", std::nullopt, 0x7FFE0000, platform::x64},
        {"without IsWow64Process2, native 32-bit", std::nullopt, 0, platform::x86},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(native_platform_of(row.native_machine, row.wow64_word), row.expected) << row.name;
    }
    // An unknown machine value is an error and does not fall back to the word, which at 0 would
    // have given x86.
    EXPECT_THROW(native_platform_of(uint16_t{0x1234}, 0), image_machine_error);
}

// 0xFFFF has to print as 65535; passed through a signed 16-bit type it would read -1.
TEST(os_platform, architecture_error_formats_an_unsigned_16_bit_value) {
    const architecture_error small(9);
    EXPECT_STREQ(small.what(), "Unable to translate architecture name (9)!");
    EXPECT_EQ(small.code(), -1);
    EXPECT_STREQ(architecture_error(0xFFFF).what(), "Unable to translate architecture name (65535)!");
    // Binding the reference compiles only while architecture_error derives publicly from
    // exceptions::error, so the line is itself a check.
    const exceptions::error& as_error = small;  // all three are framework errors
    EXPECT_NE(as_error.return_address(), nullptr);
}

} // namespace
} // namespace zel::environment
