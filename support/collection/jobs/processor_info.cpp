// processor_info.cpp: the processor's leaves (see processor_info.h).
#include "support/collection/jobs/processor_info.h"

#include "support/collection/jobs/flag_names.h"
#include "support/collection/jobs/tree_leaves.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::support_fwk {

namespace {

// Turns processor facts gathered by the caller into leaves of one report folder.
// add_processor_info writes the architecture and the processor count from SYSTEM_INFO, then passes
// the same folder on to addProcessorIds. That function compares the highest standard and extended
// leaf numbers in the CPUID record with the leaf each group needs, and skips a group the processor
// does not offer.
constexpr uint32_t brand_string_leaf = 0x80000004;
constexpr uint32_t l2_cache_leaf = 0x80000006;

// The name is looked up before add_text runs, so when the lookup throws no leaf exists yet and the
// catch adds the only one. Catching here also lets the processor count and the CPUID leaves
// follow.
void add_architecture(cNode* folder, uint16_t architecture) {
    try {
        tree::add_text(folder, L"Architecture", processor_architecture_name(architecture));
    } catch (const exceptions::error& failure) {
        if (cLeaf* leaf = tree::add_leaf(folder, L"Architecture")) {
            leaf->setText(L"PROCESSOR_ARCHITECTURE_UNKNOWN");
            leaf->setStatus(failure.code());
        }
    }
}

// Keeps the bit pattern: a number above 0x7FFFFFFF turns negative, so 0xFFFFFFFF is shown as -1.
int32_t as_int32(uint32_t number) noexcept { return static_cast<int32_t>(number); }

} // namespace

void add_processor_info(cNode* folder, const ProcessorFacts& facts) {
    add_architecture(folder, facts.system.wProcessorArchitecture);
    tree::add_int32(folder, L"Number of processors", as_int32(facts.system.dwNumberOfProcessors));
    addProcessorIds(folder, facts);
}

int addProcessorIds(cNode* folder, const ProcessorFacts& facts) {
    const environment::cpu_info& cpu = facts.cpu;
    tree::add_narrow_text(folder, L"CPU String", cpu.vendor);
    if (cpu.highest_standard_leaf >= 1) {
        const std::pair<const wchar_t*, uint32_t> signature[] = {
            {L"Stepping ID", cpu.stepping},
            {L"Model", cpu.model},
            {L"Family", cpu.family},
            {L"Processor Type", cpu.processor_type},
            {L"Extended model", cpu.extended_model},
            {L"Extended family", cpu.extended_family},
            {L"Brand Index", cpu.brand_index},
            {L"CLFLUSH cache line size", cpu.clflush_line_size},
            {L"APIC Physical ID", cpu.initial_apic_id},
        };
        for (const auto& [title, value] : signature) {
            // A field of 0 gets no leaf, so a report without "Stepping ID" can come from a
            // processor whose stepping is 0.
            if (value != 0) {
                tree::add_int32(folder, title, as_int32(value));
            }
        }
    }
    // Extended leaves are numbered upwards from 0x80000000: a highest leaf of 0x80000004 gives the
    // brand text here but fails the L2 cache test below.
    if (cpu.highest_extended_leaf >= brand_string_leaf) {
        tree::add_narrow_text(folder, L"CPU Brand String", cpu.brand_string);
    }
    if (cpu.highest_extended_leaf >= l2_cache_leaf) {
        tree::add_int32(folder, L"Cache Line Size", as_int32(cpu.cache_line_size));
        tree::add_int32(folder, L"L2 Associativity", as_int32(cpu.l2_associativity));
        tree::add_int32(folder, L"Cache Size", as_int32(cpu.l2_size_kb));
    }
    return 0;
}

} // namespace zel::support_fwk
