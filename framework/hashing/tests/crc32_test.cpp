// CRC-32 and CRC-32C: check values, the iSCSI vectors, the empty input, and every routine of a
// polynomial against slicing by 8 over many lengths and start alignments. The routines apply no
// inversion, so the checks start from 0xFFFFFFFF and invert the result.
#include "framework/hashing/crc/crc32_slice.h"
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/tests/crc_routines.h"
#include "framework/hashing/tests/hash_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::crypto {
namespace {

using test_support::crc_routine;

// Any value other than the IEEE polynomial selects the CRC-32C tables.
const crc32_tables* tables_of(uint32_t polynomial) {
    return polynomial == crc32_ieee_polynomial ? &crc32_ieee_tables : &crc32c_tables;
}

// One bit at a time straight from the polynomial: the reference for the tables.
uint32_t bitwise_crc(uint32_t polynomial, const uint8_t* data, size_t length, uint32_t crc) {
    for (size_t i = 0; i < length; ++i) {
        // Bit-reflected form: each byte enters at the low end of the register and bits leave to
        // the right, so the polynomial constants are bit-reversed too.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? polynomial : 0);
        }
    }
    return crc;
}

// Room for the largest length at every alignment 0..15 from a 64-byte boundary.
constexpr size_t largest_length = 10000;
// The 64 spare bytes cover the start offsets of up to 15. The 64-byte alignment makes an offset
// into the buffer equal to the address's own misalignment.
alignas(64) uint8_t buffer[largest_length + 64];

void fill_buffer() {
    const std::vector<uint8_t> bytes = test_support::random_bytes(sizeof buffer, 1107);
    std::copy(bytes.begin(), bytes.end(), buffer);
}

class crc_routines : public testing::TestWithParam<crc_routine> {
protected:
    // The context must be set up before its features are read. All bits in needs have to be
    // present, and a skip here also keeps the test body from running, so no unsupported
    // instruction is executed.
    void SetUp() override {
        ensure_context();
        if ((context().features & GetParam().needs) != GetParam().needs) {
            GTEST_SKIP() << "processor lacks the instructions of " << GetParam().family << "_" << GetParam().variant;
        }
        fill_buffer();
    }
    // Narrowing the length loses nothing here, as the longest input is 10000 bytes.
    uint32_t run(const void* data, size_t length, uint32_t crc) const {
        return GetParam().run(data, static_cast<uint32_t>(length), crc);
    }
};

TEST_P(crc_routines, check_values) {
    struct vector {
        uint32_t polynomial;
        std::vector<uint8_t> message;
        uint32_t expected;
    };
    std::vector<uint8_t> ascending(32), descending(32);
    for (uint8_t i = 0; i < 32; ++i) {
        ascending[i] = i;
        descending[i] = static_cast<uint8_t>(31 - i);
    }
    const std::string check = "123456789";
    const std::vector<uint8_t> check_bytes(check.begin(), check.end());
    const vector vectors[] = {
        {crc32_ieee_polynomial, check_bytes, 0xCBF43926},
        {crc32c_polynomial, check_bytes, 0xE3069283},
        {crc32c_polynomial, std::vector<uint8_t>(32, 0x00), 0x8A9136AA}, // RFC 3720 B.4
        {crc32c_polynomial, std::vector<uint8_t>(32, 0xFF), 0x62A8AB43},
        {crc32c_polynomial, ascending, 0x46DD794E},
        {crc32c_polynomial, descending, 0x113FDB5C},
    };
    for (const vector& v : vectors) {
        // A routine handles a single polynomial, so the vectors of the other one are passed over.
        if (v.polynomial == GetParam().polynomial) {
            EXPECT_EQ(~run(v.message.data(), v.message.size(), 0xFFFFFFFF), v.expected)
                << v.message.size() << "-byte message";
        }
    }
}

TEST_P(crc_routines, empty_input_returns_the_register) {
    for (uint32_t crc : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        EXPECT_EQ(run(buffer, 0, crc), crc);
        EXPECT_EQ(run(buffer + 3, 0, crc), crc);
        // With length 0 the routine must return the register without reading through the pointer,
        // so even null has to work.
        EXPECT_EQ(run(nullptr, 0, crc), crc);
    }
}

TEST_P(crc_routines, equals_slice8_for_every_length_and_alignment) {
    std::vector<size_t> lengths;
    // Every length from 0 to 300 is covered, so each possible remainder after blocks of up to 128
    // bytes occurs; the two later ranges repeat this for longer inputs.
    for (size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    for (size_t first : {size_t{1000}, size_t{2000}}) {
        for (size_t n = first; n <= first + 100; ++n) {
            lengths.push_back(n);
        }
    }
    lengths.push_back(4000);
    lengths.push_back(largest_length);

    const crc32_tables* tables = tables_of(GetParam().polynomial);
    int mismatches = 0;
    for (size_t alignment = 0; alignment < 16; ++alignment) {
        for (size_t length : lengths) {
            const uint8_t* data = buffer + alignment;
            // The starting register varies with the length, so a routine that mishandles an
            // incoming value is noticed too. Length 0 gives 0xFFFFFFFF and length 1 gives
            // 0x61C88646.
            const uint32_t crc = 0xFFFFFFFF ^ static_cast<uint32_t>(length * 0x9E3779B9);
            const uint32_t expected = crc32_slice8(data, static_cast<uint32_t>(length), crc, tables);
            const uint32_t actual = run(data, length, crc);
            // The counter rises on mismatches only. The first ten are printed in detail, and the
            // total is checked after the loops so that a broken routine does not flood the log.
            if (actual != expected && ++mismatches <= 10) {
                ADD_FAILURE() << "length " << length << ", alignment " << alignment << ": " << std::hex << actual
                              << " instead of " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Each routine becomes its own set of tests named family_variant, so these pairs must be unique
// and may hold only characters that GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(all, crc_routines, testing::ValuesIn(test_support::crc_routines()),
                         [](const auto& info) { return std::string(info.param.family) + "_" + info.param.variant; });

// The tables against the bit-by-bit definition, so the comparisons above rest on something.
TEST(crc32_slice8, equals_the_bitwise_definition) {
    // This test does not use the fixture, so SetUp has not filled the buffer for it.
    fill_buffer();
    for (uint32_t polynomial : {crc32_ieee_polynomial, crc32c_polynomial}) {
        for (size_t alignment = 0; alignment < 4; ++alignment) {
            for (size_t length = 0; length <= 80; ++length) {
                const uint8_t* data = buffer + alignment;
                EXPECT_EQ(crc32_slice8(data, static_cast<uint32_t>(length), 0xFFFFFFFF, tables_of(polynomial)),
                          bitwise_crc(polynomial, data, length, 0xFFFFFFFF))
                    << std::hex << polynomial << std::dec << ", length " << length << ", alignment " << alignment;
            }
        }
    }
}

TEST(crc32_tables, byte_table_entries) {
    EXPECT_EQ(crc32_ieee_tables.table[0][1], 0x77073096u);
    // Byte 128 has only its top bit set: seven shifts bring it down to 1, and the eighth shifts it
    // out and leaves exactly the polynomial.
    EXPECT_EQ(crc32_ieee_tables.table[0][128], crc32_ieee_polynomial);
    EXPECT_EQ(crc32c_tables.table[0][1], 0xF26B8303u);
    EXPECT_EQ(crc32c_tables.table[0][128], crc32c_polynomial);
    // Table k: a byte followed by k zero bytes.
    const uint8_t message[8] = {0xA5};
    // The message is 0xA5 followed by zeros, so a length of k + 1 gives the byte and k zeros; k =
    // 7 uses all 8 bytes. The register starts at 0 because table entries hold the contribution of
    // the byte alone.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(crc32_ieee_tables.table[k][0xA5], bitwise_crc(crc32_ieee_polynomial, message, k + 1, 0)) << k;
        EXPECT_EQ(crc32c_tables.table[k][0xA5], bitwise_crc(crc32c_polynomial, message, k + 1, 0)) << k;
    }
}

} // namespace
} // namespace zel::crypto
