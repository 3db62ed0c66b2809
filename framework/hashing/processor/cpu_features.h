// cpu_features.h: the processor feature probe behind the crypto context's feature word.
//
// Feeds the real processor into the rules of feature_word.h: the CPUID leaves, and hooks that
// execute each self-test, XGETBV, RDRAND, RDSEED and EMMS under a structured-exception guard.
//
//   uint64_t word = zel::crypto::probe_features();
#pragma once
#include "framework/hashing/processor/feature_word.h"

#include <cstdint>

namespace zel::crypto {

// CPUID leaves 0, 1, 0x80000001 and 7 (sub-leaf 0), read without consulting the highest
// supported leaf; all zeros when the processor has no CPUID or reading faulted.
cpuid_leaves read_cpuid_leaves();

// The hooks that run the real instructions; a fault becomes the hook's fault answer.
const probe_hooks& processor_hooks();

// Reads CPUID and XGETBV, runs the instruction self-tests and the PadLock probe, and returns
// the feature word (crypto_context.h, namespace feature).
uint64_t probe_features();

} // namespace zel::crypto
