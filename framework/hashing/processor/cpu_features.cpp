// cpu_features.cpp: the real inputs and instruction hooks of the feature probe.
#include "framework/hashing/processor/cpu_features.h"

#include "framework/hashing/crypto_context.h"
#include "framework/hashing/selftests/instruction_selftests.h"
#include "framework/hashing/padlock/padlock_probe.h"

#include <x86intrin.h>

namespace zel::crypto {

namespace {

// The ID bit of EFLAGS can be flipped only on processors that have CPUID.
bool cpuid_present() {
    uint32_t original = 0;
    uint32_t flipped = 0;
    asm volatile("pushfl\n\t"
                 "popl %0\n\t"
                 "movl %0, %1\n\t"
                 "xorl $0x200000, %1\n\t"
                 "pushl %1\n\t"
                 "popfl\n\t"
                 "pushfl\n\t"
                 "popl %1\n\t"
                 "pushl %0\n\t"
                 "popfl"
                 : "=&r"(original), "=&r"(flipped)
                 :
                 : "cc");
    return ((original ^ flipped) & 0x200000) != 0;
}

// Leaves 7 and 0x80000001 are read whatever the highest supported leaf is. An old processor
// then answers with its highest basic leaf; the bogus bits make self-tests fault, which costs
// the word (slow code), never a wrong result.
int32_t read_leaves_unguarded(void* argument) {
    auto& leaves = *static_cast<cpuid_leaves*>(argument);
    if (cpuid_present()) {
        leaves.leaf0 = read_cpuid(0);
        leaves.leaf1 = read_cpuid(1);
        leaves.leaf80000001 = read_cpuid(0x80000001);
        leaves.leaf7 = read_cpuid(7);
    }
    return 0;
}

int32_t call_selftest(void* argument) {
    return (*static_cast<const selftest_function*>(argument))() ? 1 : 0;
}

__attribute__((target("xsave"))) int32_t read_xcr0_unguarded(void* argument) {
    *static_cast<uint64_t*>(argument) = _xgetbv(0);
    return 0;
}

__attribute__((target("rdrnd"))) int32_t execute_rdrand_unguarded(void*) {
    unsigned int value = 0;
    _rdrand32_step(&value);
    return 0;
}

__attribute__((target("rdseed"))) int32_t execute_rdseed_unguarded(void*) {
    unsigned int value = 0;
    _rdseed32_step(&value);
    return 0;
}

__attribute__((target("mmx"))) int32_t execute_emms_unguarded(void*) {
    _mm_empty();
    return 0;
}

bool succeeds_guarded(int32_t (*function)(void*), void* argument) {
    const guarded_call call{function, argument};
    return run_guarded(&call) != guarded_call_faulted;
}

selftest_outcome run_selftest(void*, selftest test) {
    const selftest_function* function = &selftest_functions[static_cast<unsigned>(test)];
    const guarded_call call{&call_selftest, const_cast<selftest_function*>(function)};
    switch (run_guarded(&call)) {
    case 1:
        return selftest_outcome::pass;
    case 0:
        return selftest_outcome::wrong_result;
    default:
        return selftest_outcome::fault;
    }
}

bool read_xcr0(void*, uint64_t* xcr0) {
    return succeeds_guarded(&read_xcr0_unguarded, xcr0);
}

bool execute_rdrand(void*) {
    return succeeds_guarded(&execute_rdrand_unguarded, nullptr);
}

bool execute_rdseed(void*) {
    return succeeds_guarded(&execute_rdseed_unguarded, nullptr);
}

// A fault here only repeats what the word already says (zero); nothing to report.
void execute_emms(void*) {
    succeeds_guarded(&execute_emms_unguarded, nullptr);
}

uint64_t call_probe_padlock(void*, uint32_t signature) {
    return probe_padlock(signature);
}

constexpr probe_hooks real_hooks{
    .context = nullptr,
    .run_selftest = &run_selftest,
    .read_xcr0 = &read_xcr0,
    .execute_rdrand = &execute_rdrand,
    .execute_rdseed = &execute_rdseed,
    .execute_emms = &execute_emms,
    .probe_padlock = &call_probe_padlock,
};

} // namespace

cpuid_leaves read_cpuid_leaves() {
    cpuid_leaves leaves{};
    if (!succeeds_guarded(&read_leaves_unguarded, &leaves)) {
        return cpuid_leaves{};
    }
    return leaves;
}

const probe_hooks& processor_hooks() {
    return real_hooks;
}

uint64_t probe_features() {
    return compute_feature_word(read_cpuid_leaves(), processor_hooks());
}

} // namespace zel::crypto
