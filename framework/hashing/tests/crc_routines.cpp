// crc_routines.cpp: the table of CRC routines (see crc_routines.h).
#include "framework/hashing/tests/crc_routines.h"

#include "framework/hashing/crc/crc32_clmul.h"
#include "framework/hashing/crc/crc32_slice.h"
#include "framework/hashing/crc/crc32c_sse42.h"
#include "framework/hashing/crypto_context.h"

namespace zel::crypto::test_support {

namespace {

// A row with these needs may run only when both bits are set in the caller's feature word; the
// table stores the requirement and checks nothing itself.
constexpr uint64_t clmul_needs = feature::pclmulqdq | feature::sse41;

// The run field is a plain function pointer, so a lambda in this table must not capture: lookup
// table and flag are written as constants in its body. The two crc32c_sse42 rows call one function
// and differ in the last argument, and the row that passes true also asks for PCLMULQDQ.
const crc_routine routines[] = {
    {"crc32", "slice8", crc32_ieee_polynomial, 0,
     [](const void* d, uint32_t n, uint32_t c) { return crc32_slice8(d, n, c, &crc32_ieee_tables); }},
    {"crc32", "slice4", crc32_ieee_polynomial, 0,
     [](const void* d, uint32_t n, uint32_t c) { return crc32_slice4(d, n, c, &crc32_ieee_tables); }},
    {"crc32", "clmul", crc32_ieee_polynomial, clmul_needs, &crc32_ieee_clmul},
    {"crc32c", "slice8", crc32c_polynomial, 0,
     [](const void* d, uint32_t n, uint32_t c) { return crc32_slice8(d, n, c, &crc32c_tables); }},
    {"crc32c", "slice4", crc32c_polynomial, 0,
     [](const void* d, uint32_t n, uint32_t c) { return crc32_slice4(d, n, c, &crc32c_tables); }},
    {"crc32c", "clmul", crc32c_polynomial, clmul_needs, &crc32c_clmul},
    {"crc32c", "sse42_tables", crc32c_polynomial, feature::sse42,
     [](const void* d, uint32_t n, uint32_t c) { return crc32c_sse42(d, n, c, false); }},
    {"crc32c", "sse42_multiplication", crc32c_polynomial, feature::sse42 | feature::pclmulqdq,
     [](const void* d, uint32_t n, uint32_t c) { return crc32c_sse42(d, n, c, true); }},
};

} // namespace

std::span<const crc_routine> crc_routines() {
    // The span refers to the static array, so callers may hold on to it or to pointers into it.
    return routines;
}

} // namespace zel::crypto::test_support
