// The instruction self-tests on this processor: every test whose instructions the processor
// reports passes, which checks the offline model of the stored answers against real hardware
// (or the emulator).
#include "framework/hashing/selftests/instruction_selftests.h"

#include "framework/hashing/processor/cpu_features.h"
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/tests/processor_state.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::crypto {
namespace {

using namespace feature;

struct requirement {
    selftest test;
    const char* name;
    uint64_t reported;  // leaf bits the test's instructions need
    uint64_t xcr0;      // register state the system must have enabled
};

// Vector compares of 64-bit lanes need SSE4.1 beside the group itself.
constexpr requirement requirements[] = {
    {selftest::mmx, "mmx", mmx, 0},
    {selftest::sse2, "sse2", sse2, 0},
    {selftest::ssse3, "ssse3", ssse3, 0},
    {selftest::sse41, "sse41", sse41, 0},
    {selftest::sse42, "sse42", sse42, 0},
    {selftest::popcnt, "popcnt", popcnt, 0},
    {selftest::pclmulqdq, "pclmulqdq", pclmulqdq | sse41, 0},
    {selftest::aesni, "aesni", aesni | sse41, 0},
    {selftest::avx, "avx", avx, 0x06},
    {selftest::xop, "xop", xop, 0x06},
    {selftest::bmi1, "bmi1", bmi1, 0},
    {selftest::bmi2, "bmi2", bmi2, 0},
    {selftest::adx, "adx", adx, 0},
    {selftest::avx2, "avx2", avx2, 0x06},
    {selftest::sha, "sha", sha | sse41, 0},
    {selftest::avx512f, "avx512f", avx512f, 0xE6},
    {selftest::avx512bw, "avx512bw", avx512f | avx512bw, 0xE6},
    {selftest::avx512dq, "avx512dq", avx512f | avx512dq, 0xE6},
    {selftest::avx512vl, "avx512vl", avx512f | avx512vl, 0xE6},
    {selftest::avx512cd, "avx512cd", avx512f | avx512cd, 0xE6},
    {selftest::avx512vbmi, "avx512vbmi", avx512f | avx512vbmi, 0xE6},
};

bool processor_runs(const requirement& r) {
    return (reported_features() & r.reported) == r.reported &&
           (r.xcr0 == 0 || system_enables_state(r.xcr0));
}

class instruction_selftest : public testing::TestWithParam<requirement> {};

TEST_P(instruction_selftest, passes_where_the_processor_has_the_instructions) {
    const requirement& r = GetParam();
    if (!processor_runs(r)) {
        GTEST_SKIP() << "the processor lacks these instructions";
    }
    // Through the guarded hook, so a fault fails the test instead of ending the run.
    EXPECT_EQ(processor_hooks().run_selftest(nullptr, r.test), selftest_outcome::pass);
}

INSTANTIATE_TEST_SUITE_P(all, instruction_selftest, testing::ValuesIn(requirements),
                         [](const testing::TestParamInfo<requirement>& info) {
                             return std::string(info.param.name);
                         });

TEST(instruction_selftests, a_missing_instruction_faults_inside_the_guard) {
    if ((reported_features() & xop) != 0) {
        GTEST_SKIP() << "this processor has XOP";
    }
    EXPECT_EQ(processor_hooks().run_selftest(nullptr, selftest::xop), selftest_outcome::fault);
}

} // namespace
} // namespace zel::crypto
