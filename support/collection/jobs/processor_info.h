// processor_info.h: the "Processor info" folder of the system-information job.
//
// The architecture and processor count come from SYSTEM_INFO (a 32-bit process sees its
// emulated architecture); the identification leaves from the CPUID record, each group only when
// the processor offers its leaf: the signature fields from leaf 1, the brand text from
// 0x80000004, the L2 cache from 0x80000006.
//
//   const zel::support_fwk::ProcessorFacts facts{system_info, zel::environment::cpu_info()};
//   zel::support_fwk::add_processor_info(folder, facts);
#pragma once
#include "support/collection/report/report_node.h"

#include "framework/core/system/cpu_info.h"

#include <windows.h>

namespace zel::support_fwk {

struct ProcessorFacts {
    SYSTEM_INFO system;
    environment::cpu_info cpu;
};

// "Architecture" (an unknown value: the text "PROCESSOR_ARCHITECTURE_UNKNOWN" with the
// translation error's code as STATUS), "Number of processors", then addProcessorIds.
void add_processor_info(cNode* folder, const ProcessorFacts& facts);

// The CPUID leaves, from "CPU String" to "Cache Size"; returns 0.
int addProcessorIds(cNode* folder, const ProcessorFacts& facts);

} // namespace zel::support_fwk
