// cpuid_reader.cpp: executing CPUID (see cpuid_reader.h).
#include "framework/hashing/processor/cpuid_reader.h"

#include <cpuid.h>

namespace zel::crypto {

cpuid_registers read_cpuid(uint32_t leaf, uint32_t sub_leaf) {
    cpuid_registers registers{};
    // Loading ECX as well keeps a leftover register value from choosing the sub-leaf of a leaf
    // that has several.
    __cpuid_count(leaf, sub_leaf, registers.eax, registers.ebx, registers.ecx, registers.edx);
    return registers;
}

} // namespace zel::crypto
