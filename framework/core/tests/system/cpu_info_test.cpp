// CPUID decoding: every field from a made-up processor, the leaf limits, and the real
// processor against raw CPUID.
#include "framework/core/system/cpu_info.h"

#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zel::environment {
namespace {

// A made-up processor: answers from a table and records the leaves asked.
struct fake_processor {
    // Keyed by leaf number, so a test can change a single register of one leaf before it builds
    // the cpu_info.
    std::map<uint32_t, cpuid_registers> leaves;
    // Keeps call order and repeats, so a leaf asked twice or out of turn shows up in a comparison.
    std::vector<uint32_t> asked;

    // The returned function holds a pointer to this object, so the fake processor must stay alive
    // and in place while it is used.
    cpuid_function function() {
        return [this](uint32_t leaf) {
            asked.push_back(leaf);
            const auto found = leaves.find(leaf);
            // Leaves not in the table answer with nonzero junk, so a field wrongly decoded from
            // one does not pass for an untouched zero.
            return found != leaves.end() ? found->second : cpuid_registers{0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
        };
    }
};

// Copies exactly four characters in memory order, the way CPUID packs text into registers: "Genu"
// becomes 0x756E6547.
uint32_t text4(const char* four) {
    uint32_t value = 0;
    std::memcpy(&value, four, 4);
    return value;
}

fake_processor full_processor() {
    fake_processor cpu;
    // The values stand in the order EAX, EBX, ECX, EDX, but the vendor text is read as EBX, EDX,
    // ECX; hence "ntel" comes before "ineI".
    cpu.leaves[0] = {7, text4("Genu"), text4("ntel"), text4("ineI")};
    // EAX: stepping 0xA, model 0x5, family 0x6, type 2, extended model 0x9, extended family 0x12.
    // EBX: brand index 0x11, CLFLUSH 8 (64 bytes), initial APIC id 0x3C.
    cpu.leaves[1] = {0x0129265A, 0x3C000811, 0, 0};
    // The limit lies above 0x80000006, so the brand leaves and the L2 leaf are all within reach.
    cpu.leaves[0x80000000] = {0x80000008, 0, 0, 0};
    cpu.leaves[0x80000002] = {text4("Made"), text4("-up "), text4("CPU "), text4("for ")};
    cpu.leaves[0x80000003] = {text4("test"), text4("s @ "), text4("1.00"), text4("GHz\0")};
    cpu.leaves[0x80000004] = {0, 0, 0, 0};
    // In ECX, bits 16 to 31 are 0x0200 = 512, bits 12 to 15 are 6 and the low byte is 0x40 = 64.
    cpu.leaves[0x80000006] = {0, 0, 0x02006040, 0};  // 512 KB, associativity 6, 64-byte lines
    return cpu;
}

TEST(cpu_info, decodes_every_field) {
    fake_processor cpu = full_processor();
    const cpu_info info(cpu.function());
    EXPECT_STREQ(info.vendor, "GenuineIntel");
    // Compares the whole 32-byte array, so the 20 bytes after the 12 letters must be zero too.
    EXPECT_EQ(std::string(info.vendor, sizeof(info.vendor)), std::string("GenuineIntel") + std::string(20, '\0'));
    EXPECT_EQ(info.highest_standard_leaf, 7u);
    EXPECT_EQ(info.stepping, 0xAu);
    EXPECT_EQ(info.model, 0x5u);
    EXPECT_EQ(info.family, 0x6u);
    EXPECT_EQ(info.processor_type, 2u);
    EXPECT_EQ(info.extended_model, 0x9u);
    EXPECT_EQ(info.extended_family, 0x12u);
    EXPECT_EQ(info.brand_index, 0x11u);
    EXPECT_EQ(info.clflush_line_size, 64u);
    EXPECT_EQ(info.initial_apic_id, 0x3Cu);
    EXPECT_EQ(info.highest_extended_leaf, 0x80000008u);
    EXPECT_STREQ(info.brand_string, "Made-up CPU for tests @ 1.00GHz");
    EXPECT_EQ(info.cache_line_size, 64u);
    EXPECT_EQ(info.l2_associativity, 6u);
    EXPECT_EQ(info.l2_size_kb, 512u);
}

TEST(cpu_info, leaves_beyond_the_reported_limits_are_not_asked) {
    const struct {
        const char* name;
        uint32_t highest_standard;
        uint32_t highest_extended;
        std::vector<uint32_t> asked;
    } rows[] = {
        {"no leaf 1", 0, 0x80000004, {0, 0x80000000, 0x80000002, 0x80000003, 0x80000004}},
        {"brand but no L2 leaf", 1, 0x80000004, {0, 1, 0x80000000, 0x80000002, 0x80000003, 0x80000004}},
        {"two brand leaves", 1, 0x80000003, {0, 1, 0x80000000, 0x80000002, 0x80000003}},
        {"no extended leaves", 1, 0x80000000, {0, 1, 0x80000000}},
        {"garbage extended limit", 1, 0x0000000D, {0, 1, 0x80000000}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake_processor cpu = full_processor();
        // Only the limits change; the table still answers for the leaves beyond them, so an
        // unwanted query shows in the asked list.
        cpu.leaves[0].eax = row.highest_standard;
        cpu.leaves[0x80000000].eax = row.highest_extended;
        const cpu_info info(cpu.function());
        EXPECT_EQ(cpu.asked, row.asked);
        EXPECT_EQ(info.family, row.highest_standard >= 1 ? 6u : 0u);
        // None of the rows reaches leaf 0x80000006, so the 512 KB in the table must not appear.
        EXPECT_EQ(info.l2_size_kb, 0u);
        // One brand leaf is enough for the first letter, so the row that stops at 0x80000003 still
        // expects 'M'. The limit 0x0000000D is below the extended range and leaves the text empty.
        EXPECT_EQ(info.brand_string[0], row.highest_extended >= 0x80000002 ? 'M' : '\0');
    }
}

TEST(cpu_info, real_processor_matches_raw_cpuid) {
    const cpu_info info;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    // Twelve letters and a terminator; the registers are copied in the order EBX, EDX, ECX.
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    EXPECT_STREQ(info.vendor, vendor);
    EXPECT_GT(std::strlen(info.vendor), 0u);
    EXPECT_EQ(info.highest_standard_leaf, eax);
    // Leaf 1 is queried next, so the test stops here if the processor does not report it.
    ASSERT_GE(info.highest_standard_leaf, 1u);

    __cpuid(1, eax, ebx, ecx, edx);
    // The base family is compared alone, without the extended family added; that field has its own
    // check below.
    EXPECT_EQ(info.family, (eax >> 8) & 0xF);
    EXPECT_GE(info.family, 3u) << "i386 or later";
    EXPECT_EQ(info.model, (eax >> 4) & 0xF);
    EXPECT_EQ(info.stepping, eax & 0xF);
    EXPECT_EQ(info.extended_family, (eax >> 20) & 0xFF);
    // The register counts in units of 8 bytes, so a field of 8 means a 64-byte line.
    EXPECT_EQ(info.clflush_line_size, ((ebx >> 8) & 0xFF) * 8);

    __cpuid(0x80000000, eax, ebx, ecx, edx);
    EXPECT_EQ(info.highest_extended_leaf, eax);
    if (info.highest_extended_leaf >= 0x80000004) {
        unsigned brand[12] = {};
        for (unsigned part = 0; part < 3; ++part) {
            // Three leaves of four 4-byte registers fill the 48 bytes of the brand text, which
            // leaves index 48 for the terminator.
            __cpuid(0x80000002 + part, brand[part * 4], brand[part * 4 + 1], brand[part * 4 + 2], brand[part * 4 + 3]);
        }
        EXPECT_EQ(std::memcmp(info.brand_string, brand, sizeof(brand)), 0);
        EXPECT_EQ(info.brand_string[48], '\0');
    }
    // Checks nothing; it puts the decoded values into the log so that a person can compare them
    // with the machine.
    std::printf("cpu: vendor '%s', family %u model %u stepping %u, brand '%s', L2 %u KB\n", info.vendor, info.family,
                info.model, info.stepping, info.brand_string, info.l2_size_kb);
}

} // namespace
} // namespace zel::environment
