// feature_word.h: the processor feature word as a pure function of its inputs.
//
// The inputs are the CPUID leaves 0, 1, 7 (sub-leaf 0) and 0x80000001, and a record of hooks for
// everything that executes instructions: the self-tests, XGETBV, RDRAND, RDSEED, EMMS and the
// PadLock probe. cpu_features.cpp feeds the real processor in; tests feed tables of processors.
//
//   zel::crypto::cpuid_leaves leaves = ...;   // zeros where CPUID is absent
//   zel::crypto::probe_hooks hooks = {...};
//   uint64_t word = zel::crypto::compute_feature_word(leaves, hooks);
#pragma once
#include "framework/hashing/processor/cpuid_reader.h"

#include <cstdint>

namespace zel::crypto {

struct cpuid_leaves {
    cpuid_registers leaf0;          // highest leaf and vendor string
    cpuid_registers leaf1;          // signature and feature flags
    cpuid_registers leaf7;          // structured extended features, sub-leaf 0
    cpuid_registers leaf80000001;   // AMD extended features
};

// The instruction self-tests, in probe order (instruction_selftests.h runs them).
enum class selftest : uint8_t {
    mmx, sse2, ssse3, sse41, sse42, popcnt, pclmulqdq, aesni, avx, xop, bmi1, bmi2, adx, avx2,
    sha, avx512f, avx512bw, avx512dq, avx512vl, avx512cd, avx512vbmi,
};
inline constexpr unsigned selftest_count = static_cast<unsigned>(selftest::avx512vbmi) + 1;

enum class selftest_outcome : uint8_t { pass, wrong_result, fault };

// Everything the probe executes. Each hook absorbs faults of its instruction and reports them.
struct probe_hooks {
    void* context;
    selftest_outcome (*run_selftest)(void* context, selftest test);
    bool (*read_xcr0)(void* context, uint64_t* xcr0);  // false: XGETBV faulted
    bool (*execute_rdrand)(void* context);              // false: RDRAND faulted
    bool (*execute_rdseed)(void* context);              // false: RDSEED faulted
    void (*execute_emms)(void* context);
    uint64_t (*probe_padlock)(void* context, uint32_t signature);
};

// The bits the leaves report (0-25, 35, 40) and the vendor and model bits (11, 32-34, 41-44),
// before any prerequisite check or self-test.
uint64_t cpuid_feature_bits(const cpuid_leaves& leaves);

// The feature word: the reported bits, thinned by prerequisites, operating-system state and
// self-tests in probe order, plus the PadLock bits when SSE survived.
uint64_t compute_feature_word(const cpuid_leaves& leaves, const probe_hooks& hooks);

} // namespace zel::crypto
