// processor_state.h: what the processor running the tests offers, read straight from CPUID
// and XGETBV, so tests can tell which instructions may run here.
//
//   if (!system_enables_state(0x06)) GTEST_SKIP();
#pragma once
#include "framework/hashing/processor/cpu_features.h"

#include <cstdint>

namespace zel::crypto {

// The leaf bits this processor reports (feature_word.h), before any self-test.
inline uint64_t reported_features() {
    return cpuid_feature_bits(read_cpuid_leaves());
}

// OSXSAVE is reported and XCR0 has every bit of mask set (0x06 AVX, 0xE6 AVX-512).
inline bool system_enables_state(uint64_t mask) {
    const bool osxsave = ((read_cpuid_leaves().leaf1.ecx >> 27) & 1) != 0;
    uint64_t xcr0 = 0;
    return osxsave && processor_hooks().read_xcr0(nullptr, &xcr0) && (xcr0 & mask) == mask;
}

} // namespace zel::crypto
