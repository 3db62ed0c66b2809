// feature_word.cpp: the feature word from CPUID leaves and instruction hooks.
#include "framework/hashing/processor/feature_word.h"

#include "framework/hashing/crypto_context.h"

#include <algorithm>
#include <initializer_list>

namespace zel::crypto {

namespace {

using namespace feature;

// --- bits reported by the leaves -------------------------------------------------------------

struct reported_bit {
    // A mask to OR into the word, unlike cpuid_bit, which is a bit position.
    uint64_t feature;
    cpuid_registers cpuid_leaves::*leaf;
    uint32_t cpuid_registers::*reg;
    unsigned cpuid_bit;
};

// Row order does not matter, since leaf_bits ORs the rows together. xop has no row because it is
// set only for AMD, in amd_bits. fpu, sse and erms have no row in probe_steps, so no test of their
// own runs for them.
constexpr reported_bit reported_bits[] = {
    {fpu, &cpuid_leaves::leaf1, &cpuid_registers::edx, 0},
    {mmx, &cpuid_leaves::leaf1, &cpuid_registers::edx, 23},
    {sse, &cpuid_leaves::leaf1, &cpuid_registers::edx, 25},
    {sse2, &cpuid_leaves::leaf1, &cpuid_registers::edx, 26},
    {sse3, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 0},
    {ssse3, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 9},
    {sse41, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 19},
    {sse42, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 20},
    {aesni, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 25},
    {pclmulqdq, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 1},
    {avx, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 28},
    {popcnt, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 23},
    {rdrand, &cpuid_leaves::leaf1, &cpuid_registers::ecx, 30},
    {avx2, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 5},
    {bmi1, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 3},
    {bmi2, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 8},
    {adx, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 19},
    {sha, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 29},
    {avx512f, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 16},
    {avx512bw, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 30},
    {avx512dq, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 17},
    {avx512vl, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 31},
    {avx512vbmi, &cpuid_leaves::leaf7, &cpuid_registers::ecx, 1},
    {avx512cd, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 28},
    {rdseed, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 18},
    {erms, &cpuid_leaves::leaf7, &cpuid_registers::ebx, 9},
};

// bit must be below 32, or the shift is undefined.
bool has_bit(uint32_t value, unsigned bit) {
    return ((value >> bit) & 1) != 0;
}

uint64_t leaf_bits(const cpuid_leaves& leaves) {
    uint64_t word = 0;
    for (const reported_bit& r : reported_bits) {
        // The first member pointer picks the leaf and the second the register in it: for avx2 this
        // reads leaves.leaf7.ebx and tests bit 5.
        if (has_bit(leaves.*r.leaf.*r.reg, r.cpuid_bit)) {
            word |= r.feature;
        }
    }
    return word;
}

// --- vendor and model bits -------------------------------------------------------------------

enum class vendor { other, intel, amd, hygon, zhaoxin, centaur };

// Packs four characters as CPUID returns them in a register, the first in the lowest byte: "Genu"
// gives 0x756E6547. The casts to uint8_t keep a negative char from spreading its sign over the
// higher bytes.
constexpr uint32_t text4(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// The vendor string is EBX, EDX, ECX of leaf 0.
bool vendor_is(const cpuid_registers& leaf0, const char (&ebx)[5], const char (&edx)[5],
               const char (&ecx)[5]) {
    return leaf0.ebx == text4(ebx) && leaf0.edx == text4(edx) && leaf0.ecx == text4(ecx);
}

vendor vendor_of(const cpuid_registers& leaf0) {
    // Some early Intel parts report "GenuineIotel".
    if (vendor_is(leaf0, "Genu", "ineI", "ntel") || vendor_is(leaf0, "Genu", "ineI", "otel")) {
        return vendor::intel;
    }
    if (vendor_is(leaf0, "Auth", "enti", "cAMD")) {
        return vendor::amd;
    }
    if (vendor_is(leaf0, "Hygo", "nGen", "uine")) {
        return vendor::hygon;
    }
    // The padding spaces are part of the match.
    if (vendor_is(leaf0, "  Sh", "angh", "ai  ")) {
        return vendor::zhaoxin;
    }
    if (vendor_is(leaf0, "Cent", "aurH", "auls")) {
        return vendor::centaur;
    }
    return vendor::other;
}

bool one_of(unsigned model, std::initializer_list<unsigned> models) {
    return std::find(models.begin(), models.end(), model) != models.end();
}

// Intel family 6 cores by model.
bool older_atom_model(unsigned model) {
    return one_of(model, {0x1C, 0x26, 0x27, 0x35, 0x36});
}

bool low_power_model(unsigned model) {
    return older_atom_model(model) || one_of(model, {0x37, 0x4A, 0x4C, 0x4D});
}

bool shrd_rotation_model(unsigned model) {
    return one_of(model, {0x2A, 0x2D, 0x3A, 0x3E, 0x4F});
}

// Everything from 0x3F up counts unless excluded, so an unlisted newer model is taken as fast:
// 0x3E fails, 0x4E passes, 0x4F fails.
bool fast_clmul_model(unsigned model) {
    return model == 0x3C || model == 0x3D ||
           (model >= 0x3F && !one_of(model, {0x4A, 0x4C, 0x4D, 0x4F, 0x5C, 0x5F, 0x7A}));
}

bool slow_shuffle_model(unsigned model) {
    return model == 0x0F || model == 0x16 || low_power_model(model);
}

// The flags are the processor's raw claims, taken before any prerequisite or self-test, so bits
// derived from them may still be cleared by run_step.
struct vendor_facts {
    vendor who;
    unsigned family;
    unsigned model;
    bool pclmulqdq;
    bool sse42;
    bool ssse3;
    bool avx;
    bool xop;
};

// The model lists describe family 6, so each lookup is tied to that family. Model 0x1C in family
// 6, for example, gets both older_processor and intel_low_power, but neither fast_clmul nor
// fast_ssse3_shuffles.
uint64_t intel_bits(const vendor_facts& f) {
    const bool family6 = f.family == 6;
    uint64_t word = intel;
    if (f.family < 6 || (family6 && older_atom_model(f.model))) {
        word |= older_processor;
    }
    if (family6 && low_power_model(f.model)) {
        word |= intel_low_power;
    }
    if (family6 && shrd_rotation_model(f.model)) {
        word |= prefers_shrd_rotations;
    }
    if (f.pclmulqdq && family6 && fast_clmul_model(f.model)) {
        word |= fast_clmul;
    }
    if (f.sse42) {
        word |= fast_crc32c;
    }
    // Works by exclusion: other families and unlisted models get the bit as soon as SSSE3 is
    // reported.
    if (f.ssse3 && !(family6 && slow_shuffle_model(f.model))) {
        word |= fast_ssse3_shuffles;
    }
    return word;
}

uint64_t amd_bits(const vendor_facts& f) {
    uint64_t word = 0;
    if (f.family < 5 || (f.family == 5 && (f.model < 6 || f.model == 10))) {
        word |= older_processor;
    }
    // The only place where xop enters the word; its row in probe_steps still drops it if avx is
    // lost.
    if (f.avx && f.xop) {
        word |= xop;
    }
    // The family here is the sum of base and extended family, so base 0xF plus extended 7 just
    // reaches 0x16.
    if (f.family >= 0x16) {
        word |= (f.pclmulqdq ? fast_clmul : 0) | (f.sse42 ? fast_crc32c : 0);
    }
    return word;
}

// Only adds to what leaf_bits found. An unknown vendor gets nothing extra but keeps its reported
// bits.
uint64_t vendor_bits(const vendor_facts& f) {
    switch (f.who) {
    case vendor::intel:
        return intel_bits(f);
    case vendor::amd:
        return amd_bits(f);
    case vendor::hygon:
        return (f.pclmulqdq ? fast_clmul : 0) | (f.sse42 ? fast_crc32c : 0);
    case vendor::zhaoxin:
        return (f.pclmulqdq ? fast_clmul : 0) | (f.ssse3 ? fast_ssse3_shuffles : 0);
    case vendor::centaur: {
        const bool older = f.family < 6 || (f.family == 6 && f.model < 15);
        return (older ? older_processor : 0) | (f.pclmulqdq ? fast_clmul : 0) |
               (f.ssse3 ? fast_ssse3_shuffles : 0);
    }
    case vendor::other:
        break;
    }
    return 0;
}

// The extended fields are added whatever the base family is. Signature 0x000306C3 gives family 6 +
// 0 = 6 and model 0xC + 3 * 16 = 0x3C; 0x00800F11 gives family 0xF + 8 = 0x17 and model 1.
// All-zero leaves match no vendor string and so yield no vendor bits.
vendor_facts facts_of(const cpuid_leaves& leaves) {
    const uint32_t signature = leaves.leaf1.eax;
    const uint32_t ecx = leaves.leaf1.ecx;
    return vendor_facts{
        .who = vendor_of(leaves.leaf0),
        .family = ((signature >> 8) & 0xF) + ((signature >> 20) & 0xFF),
        .model = ((signature >> 4) & 0xF) + ((signature >> 16) & 0xF) * 16,
        .pclmulqdq = has_bit(ecx, 1),
        .sse42 = has_bit(ecx, 20),
        .ssse3 = has_bit(ecx, 9),
        .avx = has_bit(ecx, 28),
        .xop = has_bit(leaves.leaf80000001.ecx, 11),
    };
}

// --- the probe steps -------------------------------------------------------------------------

constexpr uint64_t whole_word = ~uint64_t{0};

// What a step checks beyond its Needs bits before it runs its instruction.
enum class os_state : uint8_t {
    none,
    avx,     // OSXSAVE reported, then XCR0 with the SSE and AVX state (mask 0x06)
    avx512,  // XCR0 with the SSE, AVX, opmask and ZMM state (mask 0xE6)
};

enum class action : uint8_t { none, selftest, rdrand, rdseed };

// One row of the probe. run_step checks bit, needs and state in that order and runs the
// instruction only if all three hold.
struct probe_step {
    uint64_t bit;
    uint64_t needs;
    // Bits derived from this one, which must go with it when needs are not met.
    uint64_t also_cleared_when_missing;
    os_state state;
    action run;
    // Read only when run is action::selftest. The other rows leave it at {}, which has the same
    // value as selftest::mmx.
    selftest test;
    // Applies when a self-test gives a wrong result or the RDRAND or RDSEED hook returns false. A
    // self-test that faults ignores this mask and zeroes the word.
    uint64_t cleared_on_failure;
};

// Order matters: needs is compared with the word as thinned so far, so a row must come after the
// rows that settle the bits it needs. Losses then spread downwards. If the avx row clears avx, the
// xop and bmi1 rows drop their bits for want of it, then bmi2, adx, avx2 and the AVX-512 rows
// follow, while rdrand and sha can stay.
constexpr probe_step probe_steps[] = {
    {mmx, 0, 0, os_state::none, action::selftest, selftest::mmx, whole_word},
    {sse2, sse, 0, os_state::none, action::selftest, selftest::sse2, whole_word},
    {sse3, sse2, 0, os_state::none, action::none, {}, 0},
    {ssse3, sse3, 0, os_state::none, action::selftest, selftest::ssse3, whole_word},
    {sse41, ssse3, 0, os_state::none, action::selftest, selftest::sse41, whole_word},
    {sse42, sse41, fast_crc32c, os_state::none, action::selftest, selftest::sse42, whole_word},
    {popcnt, sse3, 0, os_state::none, action::selftest, selftest::popcnt, popcnt},
    {pclmulqdq, sse42, fast_clmul, os_state::none, action::selftest, selftest::pclmulqdq,
     pclmulqdq | fast_clmul},
    {aesni, sse42, 0, os_state::none, action::selftest, selftest::aesni, aesni},
    {avx, sse42, 0, os_state::avx, action::selftest, selftest::avx, whole_word},
    {xop, avx, 0, os_state::none, action::selftest, selftest::xop, whole_word},
    {bmi1, avx, 0, os_state::none, action::selftest, selftest::bmi1, whole_word},
    {bmi2, avx | bmi1, 0, os_state::none, action::selftest, selftest::bmi2, whole_word},
    {adx, bmi2, 0, os_state::none, action::selftest, selftest::adx, whole_word},
    {rdrand, 0, 0, os_state::none, action::rdrand, {}, rdrand},
    {rdseed, rdrand, 0, os_state::none, action::rdseed, {}, rdseed},
    {avx2, avx | bmi1 | bmi2, 0, os_state::none, action::selftest, selftest::avx2, whole_word},
    {sha, sse41, 0, os_state::none, action::selftest, selftest::sha, whole_word},
    {avx512f, avx2, 0, os_state::avx512, action::selftest, selftest::avx512f, avx512_all},
    {avx512bw, avx512f, 0, os_state::none, action::selftest, selftest::avx512bw, avx512_all},
    {avx512dq, avx512f, 0, os_state::none, action::selftest, selftest::avx512dq, avx512_all},
    {avx512vl, avx512f, 0, os_state::none, action::selftest, selftest::avx512vl, avx512_all},
    {avx512cd, avx512f, 0, os_state::none, action::selftest, selftest::avx512cd, avx512_all},
    {avx512vbmi, avx512f, 0, os_state::none, action::selftest, selftest::avx512vbmi, avx512_all},
};

// XCR0 with every bit of mask set; a faulting XGETBV counts as state not enabled.
bool xcr0_enables(const probe_hooks& hooks, uint64_t mask) {
    uint64_t xcr0 = 0;
    // All bits of mask must be set: an XCR0 of 0x07 satisfies 0x06 but not 0xE6. The value is not
    // looked at when the hook returns false.
    return hooks.read_xcr0(hooks.context, &xcr0) && (xcr0 & mask) == mask;
}

// The operating-system state a step needs; clears what goes missing and tells whether the step
// may go on.
bool os_state_ready(const probe_step& step, const cpuid_leaves& leaves, const probe_hooks& hooks,
                    uint64_t& word) {
    switch (step.state) {
    case os_state::avx:
        // XGETBV is valid only once the operating system has enabled XSAVE, so this test comes
        // before the XCR0 read.
        if (!has_bit(leaves.leaf1.ecx, 27)) {  // OSXSAVE
            word &= ~(avx | avx2 | avx512f);
            return false;
        }
        if (!xcr0_enables(hooks, 0x06)) {
            // avx512f is not named here, but its row needs avx2 and clears it later.
            word &= ~(avx | avx2);
            return false;
        }
        return true;
    case os_state::avx512:
        // OSXSAVE needs no second test: this row needs avx2, which needs avx, and avx survives its
        // own row only with OSXSAVE set.
        if (!xcr0_enables(hooks, 0xE6)) {
            // Clearing avx512f is enough, as the later AVX-512 rows need it and then drop their
            // own bits.
            word &= ~step.bit;
            return false;
        }
        return true;
    case os_state::none:
        break;
    }
    return true;
}

enum class step_result { go_on, stop };

// Settles one row and edits word in place. Only a self-test fault outside the mmx row returns
// stop; unmet needs or a wrong result let the probe go on with fewer bits.
step_result run_step(const probe_step& step, const cpuid_leaves& leaves, const probe_hooks& hooks,
                     uint64_t& word) {
    // An instruction whose bit is clear is not executed. Once a wrong result has cleared the whole
    // word, the remaining rows all leave here.
    if ((word & step.bit) == 0) {
        return step_result::go_on;
    }
    // Every needed bit must be present, not just one: with avx set but bmi1 clear, bmi2 is
    // dropped.
    if ((word & step.needs) != step.needs) {
        word &= ~(step.bit | step.also_cleared_when_missing);
        return step_result::go_on;
    }
    if (!os_state_ready(step, leaves, hooks, word)) {
        return step_result::go_on;
    }
    switch (step.run) {
    case action::none:
        break;
    case action::rdrand:
        if (!hooks.execute_rdrand(hooks.context)) {
            word &= ~step.cleared_on_failure;
        }
        break;
    case action::rdseed:
        if (!hooks.execute_rdseed(hooks.context)) {
            word &= ~step.cleared_on_failure;
        }
        break;
    case action::selftest:
        switch (hooks.run_selftest(hooks.context, step.test)) {
        case selftest_outcome::pass:
            break;
        case selftest_outcome::wrong_result:
            word &= ~step.cleared_on_failure;
            break;
        case selftest_outcome::fault:
            // Only the MMX test has a guard of its own (it clears the word and the probe goes
            // on); any other fault reaches the outer guard: no word, no further tests.
            word = 0;
            return step.bit == mmx ? step_result::go_on : step_result::stop;
        }
        break;
    }
    return step_result::go_on;
}

} // namespace

uint64_t cpuid_feature_bits(const cpuid_leaves& leaves) {
    return leaf_bits(leaves) | vendor_bits(facts_of(leaves));
}

uint64_t compute_feature_word(const cpuid_leaves& leaves, const probe_hooks& hooks) {
    uint64_t word = cpuid_feature_bits(leaves);
    for (const probe_step& step : probe_steps) {
        if (run_step(step, leaves, hooks, word) == step_result::stop) {
            // Leaves before the PadLock probe, so that cannot add bits after a fault.
            return 0;
        }
        // Holds after a failed or faulting MMX test, but also when the leaves reported nothing, so
        // the hook must cope with a processor that lacks EMMS.
        if (step.bit == mmx && word == 0) {
            hooks.execute_emms(hooks.context);  // leave no MMX state behind
        }
    }
    // sse has no row of its own; it goes when a failure clears the whole word. The PadLock bits
    // are added after the loop, so no row can thin them.
    if ((word & sse) != 0) {
        word |= hooks.probe_padlock(hooks.context, leaves.leaf1.eax);
    }
    return word;
}

} // namespace zel::crypto
