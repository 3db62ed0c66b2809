// cpu_features.h: the processor feature probe behind the crypto context's feature word.
#pragma once
#include <cstdint>

namespace zel::crypto {

// Reads CPUID and XGETBV, runs the instruction self-tests and the PadLock probe, and returns
// the feature word (crypto_context.h, namespace feature).
uint64_t probe_features();

} // namespace zel::crypto
