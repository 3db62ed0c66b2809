// os_platform.cpp: processor platform codes and names (see os_platform.h).
#include "framework/core/system/os_platform.h"

#include "framework/core/system/environment_errors.h"

namespace zel::environment {

const wchar_t* architecture_name(platform value) {
    // Each enumerator returns, so only a value cast from some other number gets past the switch to
    // the throw.
    switch (value) {
    case platform::x86:
        return L"x86";
    case platform::x64:
        return L"x64";
    case platform::ia64:
        return L"ia64";
    case platform::arm:
        return L"arm";
    case platform::arm64:
        return L"arm64";
    }
    throw platform_error(value);
}

platform platform_from_machine(uint16_t machine) {
    switch (machine) {
    case 0x014C:
        return platform::x86;
    case 0x8664:
        return platform::x64;
    case 0x0200:
        return platform::ia64;
    case 0x01C4:
        return platform::arm;
    case 0xAA64:
        return platform::arm64;
    default:
        throw image_machine_error(machine);
    }
}

platform native_platform_of(std::optional<uint16_t> native_machine, uint32_t wow64_word) {
    // A reported machine decides alone and the WOW64 word is then ignored: 0xAA64 gives arm64
    // whatever the word holds. An unknown machine throws and does not fall back to the word.
    if (native_machine) {
        return platform_from_machine(*native_machine);
    }
    return wow64_word != 0 ? platform::x64 : platform::x86;
}

} // namespace zel::environment
