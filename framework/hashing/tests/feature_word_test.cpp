// The feature word as a pure function: tables of processors and the probe's edge cases, with
// fake instruction hooks.
#include "framework/hashing/processor/feature_word.h"

#include "framework/hashing/crypto_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zel::crypto {
namespace {

using namespace feature;

// CPUID flags, written independently of the code under test.
namespace leaf1_edx {
// Inside this namespace these names are CPUID register masks and hide the feature word constants
// of the same names. Unqualified names elsewhere in the tests mean feature word bits, so register
// values need the leaf prefix.
constexpr uint32_t fpu = 1u << 0, mmx = 1u << 23, sse = 1u << 25, sse2 = 1u << 26;
constexpr uint32_t up_to_sse2 = fpu | mmx | sse | sse2;
} // namespace leaf1_edx
namespace leaf1_ecx {
constexpr uint32_t sse3 = 1u << 0, pclmul = 1u << 1, ssse3 = 1u << 9, sse41 = 1u << 19,
                   sse42 = 1u << 20, popcnt = 1u << 23, aes = 1u << 25, osxsave = 1u << 27,
                   avx = 1u << 28, rdrand = 1u << 30;
constexpr uint32_t up_to_ssse3 = sse3 | ssse3;
constexpr uint32_t up_to_sse42 = up_to_ssse3 | sse41 | sse42 | popcnt;
// OSXSAVE belongs here because the probe drops AVX without it. RDRAND is left out, since some
// processors below have AVX but not RDRAND, and the rows that want it add it.
constexpr uint32_t avx_era = up_to_sse42 | pclmul | aes | osxsave | avx;
} // namespace leaf1_ecx
namespace leaf7_ebx {
constexpr uint32_t bmi1 = 1u << 3, avx2 = 1u << 5, bmi2 = 1u << 8, erms = 1u << 9,
                   avx512f = 1u << 16, avx512dq = 1u << 17, rdseed = 1u << 18, adx = 1u << 19,
                   avx512cd = 1u << 28, sha = 1u << 29, avx512bw = 1u << 30, avx512vl = 1u << 31;
constexpr uint32_t haswell = bmi1 | avx2 | bmi2 | erms;
// VBMI is missing because leaf 7 reports it in ECX, not EBX; a processor with the full set has to
// fill ecx7 as well.
constexpr uint32_t avx512 = avx512f | avx512dq | avx512cd | avx512bw | avx512vl;
} // namespace leaf7_ebx
constexpr uint32_t leaf7_ecx_avx512vbmi = 1u << 1;
constexpr uint32_t leaf80000001_ecx_xop = 1u << 11;

// Feature words of the same generations.
constexpr uint64_t word_up_to_ssse3 = fpu | mmx | sse | sse2 | sse3 | ssse3;
constexpr uint64_t word_up_to_sse42 = word_up_to_ssse3 | sse41 | sse42 | popcnt;
// OSXSAVE has no counterpart here: it is a condition for AVX and does not appear in the expected
// words.
constexpr uint64_t word_avx_era = word_up_to_sse42 | pclmulqdq | aesni | avx;
constexpr uint64_t word_haswell = word_avx_era | avx2 | bmi1 | bmi2 | erms | rdrand;
// These bits come from vendor and model, not from a CPUID flag of their own. Some Intel rows below
// lack the two fast_ hints.
constexpr uint64_t intel_fast = intel | fast_crc32c | fast_ssse3_shuffles;

// CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in that order: "GenuineIntel" becomes
// "Genu", "ineI" and "ntel". The array type makes the compiler reject a name that is not 12
// characters plus the terminator. EAX is the highest basic leaf; 0xD covers leaf 7.
cpuid_registers vendor(const char (&name)[13]) {
    cpuid_registers r{0xD, 0, 0, 0};
    std::memcpy(&r.ebx, name, 4);
    std::memcpy(&r.edx, name + 4, 4);
    std::memcpy(&r.ecx, name + 8, 4);
    return r;
}

// Leaf 1 EAX for a display family and model.
constexpr uint32_t signature(unsigned family, unsigned model, unsigned stepping = 1) {
    // Families above 15 keep 15 in the base field and put the rest in the extended field; the
    // model's high digit goes to bits 16 to 19. Family 0x17, model 0x01 gives 0x800F11; family 6,
    // model 0x3C gives 0x306C1.
    const unsigned base_family = family < 15 ? family : 15;
    return (family - base_family) << 20 | (model >> 4) << 16 | base_family << 8 |
           (model & 0xF) << 4 | stepping;
}

// The register values that a test chooses, with 0 for a register it does not mention, which
// reports no feature. A processor made from {} has every register 0 and stands for a machine
// without CPUID.
struct processor {
    cpuid_registers leaf0;
    uint32_t signature;
    uint32_t edx1 = 0;
    uint32_t ecx1 = 0;
    uint32_t ebx7 = 0;
    uint32_t ecx7 = 0;
    uint32_t ecx80000001 = 0;

    cpuid_leaves leaves() const {
        cpuid_leaves l{};
        l.leaf0 = leaf0;
        // The registers are in the order EAX, EBX, ECX, EDX, so ecx1 comes before edx1.
        l.leaf1 = {signature, 0, ecx1, edx1};
        l.leaf7 = {0, ebx7, ecx7, 0};
        l.leaf80000001 = {0, 0, ecx80000001, 0};
        return l;
    }
};

// A processor whose instructions the test scripts: every self-test passes unless told
// otherwise; the fake records what the probe executed.
struct fake_hooks {
    // Indexed by the value of selftest. The braces set each element to the enumerator with value
    // 0, so that one has to remain the passing outcome.
    std::array<selftest_outcome, selftest_count> outcomes{};
    // Bits 0 to 2 (x87, SSE and AVX state) and bits 5 to 7 (opmask and ZMM state), so both the AVX
    // and the AVX-512 state checks succeed by default.
    uint64_t xcr0 = 0xE7;
    bool xgetbv_faults = false;
    bool rdrand_faults = false;
    bool rdseed_faults = false;
    uint64_t padlock_bits = 0;

    std::vector<selftest> tests_run;
    int xgetbv_calls = 0;
    int rdrand_calls = 0;
    int rdseed_calls = 0;
    int emms_calls = 0;
    std::vector<uint32_t> padlock_signatures;

    static fake_hooks& of(void* context) { return *static_cast<fake_hooks*>(context); }

    probe_hooks hooks() {
        // The callbacks are plain functions without captures and reach the fake through context,
        // so the fake must stay alive and in place while the probe runs.
        return probe_hooks{
            .context = this,
            .run_selftest = [](void* c, selftest t) {
                of(c).tests_run.push_back(t);
                return of(c).outcomes[static_cast<unsigned>(t)];
            },
            .read_xcr0 = [](void* c, uint64_t* xcr0) {
                // Counted before the fault is considered, so the counter shows attempts, not
                // successes. A false result plays the faulting instruction and leaves the output
                // unwritten.
                ++of(c).xgetbv_calls;
                if (of(c).xgetbv_faults) {
                    return false;
                }
                *xcr0 = of(c).xcr0;
                return true;
            },
            .execute_rdrand = [](void* c) { return ++of(c).rdrand_calls, !of(c).rdrand_faults; },
            .execute_rdseed = [](void* c) { return ++of(c).rdseed_calls, !of(c).rdseed_faults; },
            .execute_emms = [](void* c) { ++of(c).emms_calls; },
            .probe_padlock = [](void* c, uint32_t sig) {
                of(c).padlock_signatures.push_back(sig);
                return of(c).padlock_bits;
            },
        };
    }

    // Records and counters add up over calls, so a test uses a new fake for each probe whose
    // record it checks.
    uint64_t probe(const processor& p) { return compute_feature_word(p.leaves(), hooks()); }
    void fail(selftest t, selftest_outcome how = selftest_outcome::wrong_result) {
        outcomes[static_cast<unsigned>(t)] = how;
    }
};

std::string hex(uint64_t word) {
    // Sixteen zero-padded digits, so two words in a failure message line up digit by digit.
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(word));
    return text;
}

// --- processors ------------------------------------------------------------------------------

const processor haswell{.leaf0 = vendor("GenuineIntel"),
                        .signature = signature(6, 0x3C),
                        .edx1 = leaf1_edx::up_to_sse2,
                        .ecx1 = leaf1_ecx::avx_era | leaf1_ecx::rdrand,
                        .ebx7 = leaf7_ebx::haswell};
constexpr uint64_t word_haswell_intel = word_haswell | intel_fast | fast_clmul;

// Everything the word knows: AVX-512 with every subset, SHA, ADX, RDSEED.
const processor everything{.leaf0 = vendor("GenuineIntel"),
                           .signature = signature(6, 0x55),
                           .edx1 = leaf1_edx::up_to_sse2,
                           .ecx1 = leaf1_ecx::avx_era | leaf1_ecx::rdrand,
                           .ebx7 = leaf7_ebx::haswell | leaf7_ebx::avx512 | leaf7_ebx::adx |
                                   leaf7_ebx::sha | leaf7_ebx::rdseed,
                           .ecx7 = leaf7_ecx_avx512vbmi};
// Has to change together with the processor above it. XOP is not part of either, so the XOP
// self-test needs a processor of its own.
constexpr uint64_t word_everything =
    word_haswell | avx512_all | adx | sha | rdseed | intel_fast | fast_clmul;

const processor bulldozer{.leaf0 = vendor("AuthenticAMD"),
                          .signature = signature(0x15, 0x02),
                          .edx1 = leaf1_edx::up_to_sse2,
                          .ecx1 = leaf1_ecx::avx_era,
                          .ecx80000001 = leaf80000001_ecx_xop};

// Takes the processor by value, so the shared constant stays as it is. Only the vendor text
// changes: the signature is still Haswell's, and the unknown vendor row shows that the same model
// then earns no hints.
processor with_vendor(processor cpu, const char (&name)[13]) {
    cpu.leaf0 = vendor(name);
    return cpu;
}

processor with_family(const char (&name)[13], unsigned family, unsigned model, uint32_t edx1,
                      uint32_t ecx1 = 0) {
    // Leaves 7 and 0x80000001 stay zero here; rows that need them set the fields afterwards.
    return processor{.leaf0 = vendor(name), .signature = signature(family, model), .edx1 = edx1,
                     .ecx1 = ecx1};
}

// The bits in padlock_bits are expected in the word just when the PadLock probe is reached, so
// expected must list them too.
struct processor_row {
    const char* name;
    processor cpu;
    uint64_t padlock_bits;  // what the fake PadLock probe answers
    uint64_t expected;
};

// Several rows are meant as pairs. Intel models 0x1C and 0x0F report the same flags, yet the first
// gets intel_low_power and older_processor and the second neither; AMD family 5 is an older
// processor as model 1 but not as model 8.
const processor_row processor_rows[] = {
    {"Intel Haswell", haswell, 0, word_haswell_intel},
    {"Intel, GenuineIotel", with_vendor(haswell, "GenuineIotel"), 0, word_haswell_intel},
    {"Intel Sandy Bridge",
     with_family("GenuineIntel", 6, 0x2A, leaf1_edx::up_to_sse2, leaf1_ecx::avx_era), 0,
     word_avx_era | intel_fast | prefers_shrd_rotations},
    {"Intel Ivy Bridge",
     [] {
         processor cpu = with_family("GenuineIntel", 6, 0x3A, leaf1_edx::up_to_sse2,
                                     leaf1_ecx::avx_era | leaf1_ecx::rdrand);
         // Leaf 7 is present but reports ERMS alone, so AVX must survive without AVX2 or the BMI
         // bits.
         cpu.ebx7 = leaf7_ebx::erms;
         return cpu;
     }(),
     0, word_avx_era | rdrand | erms | intel_fast | prefers_shrd_rotations},
    {"Intel Silvermont (low-power)",
     with_family("GenuineIntel", 6, 0x37, leaf1_edx::up_to_sse2,
                 leaf1_ecx::up_to_sse42 | leaf1_ecx::pclmul | leaf1_ecx::aes | leaf1_ecx::rdrand),
     0, word_up_to_sse42 | pclmulqdq | aesni | rdrand | intel | intel_low_power | fast_crc32c},
    {"Intel Bonnell (older low-power)",
     with_family("GenuineIntel", 6, 0x1C, leaf1_edx::up_to_sse2, leaf1_ecx::up_to_ssse3),
     0, word_up_to_ssse3 | intel | intel_low_power | older_processor},
    {"Intel Core 2 model 0x0F",
     with_family("GenuineIntel", 6, 0x0F, leaf1_edx::up_to_sse2, leaf1_ecx::up_to_ssse3),
     0, word_up_to_ssse3 | intel},
    {"Intel Pentium MMX (family 5)",
     with_family("GenuineIntel", 5, 4, leaf1_edx::fpu | leaf1_edx::mmx), 0,
     fpu | mmx | intel | older_processor},
    {"AMD Zen (family 0x17)",
     [] {
         // Borrows Haswell's flags but needs its own signature, since the AMD hints depend on the
         // family: 0x17 earns both fast_ hints, while Bulldozer's 0x15 earns none.
         processor cpu = with_vendor(haswell, "AuthenticAMD");
         cpu.signature = signature(0x17, 0x01);
         cpu.ebx7 |= leaf7_ebx::adx | leaf7_ebx::sha | leaf7_ebx::rdseed;
         return cpu;
     }(),
     0, word_haswell | adx | sha | rdseed | fast_clmul | fast_crc32c},
    {"AMD Bulldozer (family 0x15) with XOP", bulldozer, 0, word_avx_era | xop},
    {"AMD K6 (family 5 model 8)",
     with_family("AuthenticAMD", 5, 8, leaf1_edx::fpu | leaf1_edx::mmx), 0, fpu | mmx},
    {"AMD K5 (family 5 model 1)", with_family("AuthenticAMD", 5, 1, leaf1_edx::fpu), 0,
     fpu | older_processor},
    {"Hygon Dhyana",
     [] {
         processor cpu = with_vendor(haswell, "HygonGenuine");
         cpu.signature = signature(0x18, 0x00);
         cpu.ebx7 |= leaf7_ebx::adx | leaf7_ebx::sha;
         return cpu;
     }(),
     0, word_haswell | adx | sha | fast_clmul | fast_crc32c},
    {"Zhaoxin (  Shanghai  )",
     with_family("  Shanghai  ", 7, 0x3B, leaf1_edx::up_to_sse2,
                 leaf1_ecx::up_to_sse42 | leaf1_ecx::pclmul | leaf1_ecx::aes),
     padlock_hash | padlock_rng,
     word_up_to_sse42 | pclmulqdq | aesni | fast_clmul | fast_ssse3_shuffles | padlock_hash |
         padlock_rng},
    {"VIA Nano (CentaurHauls)",
     with_family("CentaurHauls", 6, 0x0F, leaf1_edx::up_to_sse2, leaf1_ecx::up_to_ssse3),
     padlock_hash | padlock_hash_blocks | padlock_aes,
     word_up_to_ssse3 | fast_ssse3_shuffles | padlock_hash | padlock_hash_blocks | padlock_aes},
    {"VIA C7 (CentaurHauls, older)",
     with_family("CentaurHauls", 6, 0x0D, leaf1_edx::up_to_sse2, leaf1_ecx::sse3), padlock_hash,
     fpu | mmx | sse | sse2 | sse3 | older_processor | padlock_hash},
    {"unknown vendor", with_vendor(haswell, "SomeOtherCPU"), 0, word_haswell},
    {"no CPUID", {}, 0, 0},
};

TEST(feature_word, processors) {
    for (const processor_row& row : processor_rows) {
        fake_hooks fake;
        fake.padlock_bits = row.padlock_bits;
        EXPECT_EQ(hex(fake.probe(row.cpu)), hex(row.expected)) << row.name;
        // PadLock is asked, with the signature, exactly when SSE survived.
        const bool has_sse = (row.expected & sse) != 0;
        EXPECT_EQ(fake.padlock_signatures, has_sse ? std::vector<uint32_t>{row.cpu.signature}
                                                   : std::vector<uint32_t>{})
            << row.name;
        // In this table the word is 0 only for the row without CPUID. A zero word alone does not
        // lead to EMMS: the fault test below ends with 0 and no call.
        EXPECT_EQ(fake.emms_calls, row.expected == 0 ? 1 : 0) << row.name;
    }
}

TEST(feature_word, everything_reported_and_passing_keeps_every_bit) {
    fake_hooks fake;
    EXPECT_EQ(hex(fake.probe(everything)), hex(word_everything));
}

TEST(feature_word, tests_run_in_probe_order) {
    fake_hooks fake;
    fake.probe(everything);
    // The order is part of the check, because a step can rely on bits that earlier ones left set:
    // AVX comes before BMI, ADX and AVX2, and AVX-512F before its subsets. XOP is absent because
    // this processor does not report it.
    const std::vector<selftest> expected{
        selftest::mmx,      selftest::sse2,     selftest::ssse3,    selftest::sse41,
        selftest::sse42,    selftest::popcnt,   selftest::pclmulqdq, selftest::aesni,
        selftest::avx,      selftest::bmi1,     selftest::bmi2,     selftest::adx,
        selftest::avx2,     selftest::sha,      selftest::avx512f,  selftest::avx512bw,
        selftest::avx512dq, selftest::avx512vl, selftest::avx512cd, selftest::avx512vbmi,
    };
    EXPECT_EQ(fake.tests_run, expected);
    EXPECT_EQ(fake.xgetbv_calls, 2);  // the AVX and the AVX-512 state steps
    EXPECT_EQ(fake.rdrand_calls, 1);
    EXPECT_EQ(fake.rdseed_calls, 1);
}

// The bits lost together with AVX. BMI1, BMI2 and ADX are among them because the probe ties them
// to AVX, though they work on general registers; SHA, AES-NI and PCLMULQDQ are not.
constexpr uint64_t needs_avx = avx | xop | avx2 | bmi1 | bmi2 | adx | avx512_all;

TEST(feature_word, avx_state_not_enabled_by_the_system) {
    fake_hooks fake;
    fake.xcr0 = 0x3;  // x87 and SSE state only
    EXPECT_EQ(hex(fake.probe(everything)), hex(word_everything & ~needs_avx));
    // One read is enough: with AVX gone, the AVX-512 state step is not reached.
    EXPECT_EQ(fake.xgetbv_calls, 1);
    for (selftest t :
         {selftest::avx, selftest::bmi1, selftest::bmi2, selftest::avx2, selftest::avx512f}) {
        // The dropped groups must not be executed either, since AVX instructions raise an
        // invalid-opcode fault when the system has not enabled their state.
        EXPECT_EQ(std::count(fake.tests_run.begin(), fake.tests_run.end(), t), 0);
    }
}

TEST(feature_word, xgetbv_fault_counts_as_state_not_enabled) {
    fake_hooks fake;
    fake.xgetbv_faults = true;
    // Same word as with the AVX bit of XCR0 clear; the fault costs no bits beyond those.
    EXPECT_EQ(hex(fake.probe(everything)), hex(word_everything & ~needs_avx));
}

TEST(feature_word, osxsave_clear_loses_avx_avx2_and_avx512_without_xgetbv) {
    processor cpu = everything;
    cpu.ecx1 &= ~leaf1_ecx::osxsave;
    fake_hooks fake;
    EXPECT_EQ(hex(fake.probe(cpu)), hex(word_everything & ~needs_avx));
    // XGETBV is itself an invalid opcode while OSXSAVE is clear, so the probe has to look at the
    // flag before it executes the instruction.
    EXPECT_EQ(fake.xgetbv_calls, 0);
}

TEST(feature_word, avx512_state_not_enabled_keeps_avx2) {
    fake_hooks fake;
    fake.xcr0 = 0x7;  // no opmask or ZMM state
    EXPECT_EQ(hex(fake.probe(everything)), hex(word_everything & ~avx512_all));
    // The first read finds bit 2 set and keeps AVX; the second finds bits 5 to 7 clear and removes
    // the AVX-512 group alone.
    EXPECT_EQ(fake.xgetbv_calls, 2);
}

TEST(feature_word, avx_without_sse42_is_dropped_with_everything_that_needs_it) {
    processor cpu = everything;
    cpu.ecx1 &= ~leaf1_ecx::sse42;
    fake_hooks fake;
    // SSE4.2 goes with its fast-CRC hint; PCLMULQDQ and AES-NI need it as well.
    EXPECT_EQ(hex(fake.probe(cpu)),
              hex(word_everything &
                  ~(needs_avx | sse42 | fast_crc32c | pclmulqdq | fast_clmul | aesni)));
    // AVX falls with SSE4.2 before its state is looked at, so there is nothing to read.
    EXPECT_EQ(fake.xgetbv_calls, 0);
}

TEST(feature_word, sse42_without_sse41_loses_the_fast_crc_hint) {
    processor cpu = haswell;
    cpu.ecx1 &= ~leaf1_ecx::sse41;
    fake_hooks fake;
    const uint64_t word = fake.probe(cpu);
    // The loss travels along the chain: without SSE4.1 the probe drops SSE4.2, then the CRC hint
    // and PCLMULQDQ, and with the latter its own hint. The shuffle hint rests on SSSE3 and stays.
    EXPECT_EQ(word & (sse41 | sse42 | fast_crc32c | pclmulqdq | fast_clmul), 0u) << hex(word);
    EXPECT_NE(word & fast_ssse3_shuffles, 0u);
}

struct failure_row {
    selftest test;
    uint64_t cleared;  // from word_everything; ~0 means the whole word
};

// As a mask, word_everything & ~whole is 0, so these rows go through the same comparison as the
// partial ones.
constexpr uint64_t whole = ~uint64_t{0};

// Three degrees of loss: the entire word, the whole AVX-512 group for any of its members, or a
// single bit with its hint if it has one. XOP cannot be listed, because the processor used here
// does not report it.
const failure_row wrong_result_rows[] = {
    {selftest::mmx, whole},        {selftest::sse2, whole},       {selftest::ssse3, whole},
    {selftest::sse41, whole},      {selftest::sse42, whole},      {selftest::avx, whole},
    {selftest::bmi1, whole},       {selftest::bmi2, whole},       {selftest::adx, whole},
    {selftest::avx2, whole},       {selftest::sha, whole},        {selftest::aesni, aesni},
    {selftest::pclmulqdq, pclmulqdq | fast_clmul},                {selftest::popcnt, popcnt},
    {selftest::avx512f, avx512_all}, {selftest::avx512bw, avx512_all},
    {selftest::avx512dq, avx512_all}, {selftest::avx512vl, avx512_all},
    {selftest::avx512cd, avx512_all}, {selftest::avx512vbmi, avx512_all},
};

TEST(feature_word, a_wrong_result_clears_the_bit_its_family_or_the_word) {
    for (const failure_row& row : wrong_result_rows) {
        fake_hooks fake;
        fake.fail(row.test);
        const uint64_t word = fake.probe(everything);
        const auto index = static_cast<unsigned>(row.test);
        EXPECT_EQ(hex(word), hex(word_everything & ~row.cleared)) << "test " << index;
        // PadLock comes after the self-tests and needs SSE: a cleared word means no call, while a
        // partial loss leaves SSE set and gives one.
        EXPECT_EQ(fake.padlock_signatures.size(), row.cleared == whole ? 0u : 1u)
            << "test " << index;
    }
}

TEST(feature_word, a_wrong_xop_result_clears_the_word) {
    fake_hooks fake;
    fake.fail(selftest::xop);
    // Bulldozer is the processor here that reports XOP, so its probe is the one that runs this
    // test.
    EXPECT_EQ(fake.probe(bulldozer), 0u);
}

TEST(feature_word, a_fault_outside_the_narrow_guards_clears_the_word_and_stops) {
    // Even for groups whose wrong result costs only their own bit.
    for (selftest t : {selftest::sse2, selftest::popcnt, selftest::aesni, selftest::avx512bw}) {
        fake_hooks fake;
        fake.fail(t, selftest_outcome::fault);
        EXPECT_EQ(fake.probe(everything), 0u) << static_cast<unsigned>(t);
        // The last recorded test is the faulting one, so the probe gave up there and did not go on
        // with a zero word.
        EXPECT_EQ(fake.tests_run.back(), t) << "no test after the fault";
        EXPECT_TRUE(fake.padlock_signatures.empty());
        EXPECT_EQ(fake.emms_calls, 0);
    }
}

TEST(feature_word, mmx_failure_clears_the_word_and_executes_emms) {
    for (selftest_outcome how : {selftest_outcome::wrong_result, selftest_outcome::fault}) {
        fake_hooks fake;
        fake.fail(selftest::mmx, how);
        EXPECT_EQ(fake.probe(everything), 0u);
        // EMMS resets the x87 tag state that MMX instructions leave behind. It is tied to the MMX
        // step: a fault in a later test also clears the word but does not call it.
        EXPECT_EQ(fake.emms_calls, 1);
        EXPECT_EQ(fake.tests_run, std::vector<selftest>{selftest::mmx});
        EXPECT_EQ(fake.rdrand_calls, 0);
        EXPECT_TRUE(fake.padlock_signatures.empty());
    }
}

TEST(feature_word, rdrand_fault_clears_rdrand_and_then_rdseed_which_needs_it) {
    fake_hooks fake;
    fake.rdrand_faults = true;
    EXPECT_EQ(hex(fake.probe(haswell)), hex(word_haswell_intel & ~rdrand));
    fake_hooks with_rdseed;
    with_rdseed.rdrand_faults = true;
    EXPECT_EQ(hex(with_rdseed.probe(everything)), hex(word_everything & ~(rdrand | rdseed)));
    // RDSEED is dropped by dependency before it is tried. The Haswell case above cannot show this,
    // since that processor reports no RDSEED.
    EXPECT_EQ(with_rdseed.rdseed_calls, 0);
}

TEST(feature_word, rdseed_fault_clears_rdseed_only) {
    fake_hooks fake;
    fake.rdseed_faults = true;
    // The dependency runs one way: RDRAND stays when RDSEED faults.
    EXPECT_EQ(hex(fake.probe(everything)), hex(word_everything & ~rdseed));
}

TEST(feature_word, no_sse_at_the_end_means_no_padlock_probe) {
    const processor cpu = with_family("CentaurHauls", 6, 0x0F, leaf1_edx::fpu | leaf1_edx::mmx);
    fake_hooks fake;
    // A nonzero answer on purpose: if the probe asked after all, the bit would show up in the
    // word.
    fake.padlock_bits = padlock_hash;
    EXPECT_EQ(hex(fake.probe(cpu)), hex(fpu | mmx));
    EXPECT_TRUE(fake.padlock_signatures.empty());
}

TEST(feature_word, leaf_bits_before_any_test) {
    // SSE3 without SSE2 is reported by the leaves but dropped by the probe.
    const processor cpu = with_family("SomeOtherCPU", 6, 1, leaf1_edx::sse, leaf1_ecx::sse3);
    // The leaf translation copies flags as reported and applies no dependencies;
    // compute_feature_word removes SSE3 because SSE2 is missing.
    EXPECT_EQ(hex(cpuid_feature_bits(cpu.leaves())), hex(sse | sse3));
    fake_hooks fake;
    EXPECT_EQ(hex(fake.probe(cpu)), hex(sse));
}

} // namespace
} // namespace zel::crypto
