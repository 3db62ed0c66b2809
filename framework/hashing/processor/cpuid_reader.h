// cpuid_reader.h: one CPUID leaf as its four registers.
//
// The one place that executes CPUID; the feature probe, the PadLock probe and the foundation's
// processor description all read through it. Nothing checks that the processor has CPUID or
// offers the leaf: callers that care check the highest leaf first (or read under a guard).
//
//   const zel::crypto::cpuid_registers leaf0 = zel::crypto::read_cpuid(0);
//   uint32_t highest_leaf = leaf0.eax;
#pragma once
#include <cstdint>

namespace zel::crypto {

struct cpuid_registers {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// CPUID with EAX = leaf and ECX = sub_leaf.
cpuid_registers read_cpuid(uint32_t leaf, uint32_t sub_leaf = 0);

} // namespace zel::crypto
