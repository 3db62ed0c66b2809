// selftests_scalar.cpp: self-tests of the integer groups (CRC32 of SSE4.2, POPCNT, BMI1, BMI2,
// ADX). Their answers are fixed known values; the model reproduces them.
#include "framework/hashing/selftests/instruction_selftests.h"
#include "framework/hashing/selftests/selftest_data.h"

#include <cstring>

#include <x86intrin.h>

namespace zel::crypto {

using namespace selftest_data;

ZEL_SELFTEST_TARGET("sse4.2") bool selftest_sse42() {
    uint32_t word_of_a = 0;
    std::memcpy(&word_of_a, opaque(input_a) + 4, sizeof word_of_a);
    const uint32_t first = _mm_crc32_u32(0xFFFFFFFF, opaque(crc32c_first_word));
    return _mm_crc32_u32(first, word_of_a) == crc32c_chain;
}

ZEL_SELFTEST_TARGET("popcnt") bool selftest_popcnt() {
    return static_cast<uint32_t>(_mm_popcnt_u32(opaque(popcnt_input))) == popcnt_count;
}

ZEL_SELFTEST_TARGET("bmi") bool selftest_bmi1() {
    return __bextr_u32(_andn_u32(opaque(scalar_x), opaque(scalar_y)), bextr_control) == bmi1_result;
}

ZEL_SELFTEST_TARGET("bmi2") bool selftest_bmi2() {
    uint32_t rotated = 0;
    uint32_t shifted = 0;
    // No intrinsics exist for RORX and SARX.
    asm("rorx $11, %1, %0" : "=r"(rotated) : "r"(opaque(scalar_x)));
    asm("sarx %1, %1, %0" : "=r"(shifted) : "r"(opaque(scalar_y)));
    unsigned int high = 0;
    const uint32_t low = _mulx_u32(rotated, shifted, &high);
    return _pext_u32(high ^ low, opaque(pext_mask)) == bmi2_result;
}

ZEL_SELFTEST_TARGET("adx") bool selftest_adx() {
    uint32_t a = opaque(scalar_x);
    uint32_t b = opaque(scalar_y);
    // TEST clears carry and overflow; ADCX and ADOX then run two independent carry chains.
    asm("testl %0, %0\n\t"
        "adox %0, %0\n\t"
        "adcx %1, %1\n\t"
        "adox %1, %0\n\t"
        "adcx %1, %0"
        : "+r"(a), "+r"(b)
        :
        : "cc");
    return a == adx_result;
}

} // namespace zel::crypto
