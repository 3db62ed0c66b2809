// instruction_selftests.h: known-answer tests of the instruction groups the hashing code uses.
//
// Each test runs a short chain of one group's instructions on fixed data in read-only memory
// and returns true when the result matches the stored answer, which an offline software model
// computed (scripts/gen-selftest-vectors). A vector test compares lane by lane with a stored
// vector that differs from the true result in chosen lanes, so the comparison mask must be
// exactly the expected one. The tests are plain C-style code: the probe runs them inside
// structured-exception guards, where an instruction the processor lacks faults.
//
//   if (zel::crypto::selftest_sse41()) { ... }
//   bool ok = zel::crypto::selftest_functions[size_t(zel::crypto::selftest::sha)]();
#pragma once
#include "framework/hashing/processor/feature_word.h"

namespace zel::crypto {

bool selftest_mmx();
bool selftest_sse2();
bool selftest_ssse3();
bool selftest_sse41();
bool selftest_sse42();
bool selftest_popcnt();
bool selftest_pclmulqdq();
bool selftest_aesni();
bool selftest_avx();
bool selftest_xop();
bool selftest_bmi1();
bool selftest_bmi2();
bool selftest_adx();
bool selftest_avx2();
bool selftest_sha();
bool selftest_avx512f();
bool selftest_avx512bw();
bool selftest_avx512dq();
bool selftest_avx512vl();
bool selftest_avx512cd();
bool selftest_avx512vbmi();

using selftest_function = bool (*)();

// The self-tests indexed by selftest.
inline constexpr selftest_function selftest_functions[selftest_count] = {
    &selftest_mmx,      &selftest_sse2,     &selftest_ssse3,     &selftest_sse41,
    &selftest_sse42,    &selftest_popcnt,   &selftest_pclmulqdq, &selftest_aesni,
    &selftest_avx,      &selftest_xop,      &selftest_bmi1,      &selftest_bmi2,
    &selftest_adx,      &selftest_avx2,     &selftest_sha,       &selftest_avx512f,
    &selftest_avx512bw, &selftest_avx512dq, &selftest_avx512vl,  &selftest_avx512cd,
    &selftest_avx512vbmi,
};

} // namespace zel::crypto
