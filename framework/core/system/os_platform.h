// os_platform.h: processor platforms of the machine and of PE images.
//
// A platform is the framework's own code for an instruction set (1 x86 ... 5 arm64), used for
// the machine the process runs on (not the 32-bit process itself) and for the images it reads.
//
//   zel::environment::platform p = zel::environment::platform_from_machine(0x8664);   // x64
//   const wchar_t* name = zel::environment::architecture_name(p);                     // L"x64"
#pragma once
#include <cstdint>
#include <optional>

namespace zel::environment {

enum class platform : uint32_t {
    x86 = 1,
    x64 = 2,
    ia64 = 3,
    arm = 4,
    arm64 = 5,
};

// "x86", "x64", "ia64", "arm" or "arm64"; any other code throws platform_error.
const wchar_t* architecture_name(platform value);

// The platform of a PE file header's machine value (0x014C, 0x8664, 0x0200, 0x01C4, 0xAA64);
// any other value throws image_machine_error.
platform platform_from_machine(uint16_t machine);

// The machine's own platform: the native machine that IsWow64Process2 reported when that
// function exists; without it, x64 when the thread's WOW64 word is non-zero (a 32-bit process
// on 64-bit Windows), else x86.
platform native_platform_of(std::optional<uint16_t> native_machine, uint32_t wow64_word);

} // namespace zel::environment
