// wow64_process.cpp: the WOW64 word of the thread environment block (see wow64_process.h).
#include "framework/core/system/wow64_process.h"

namespace zel::environment {

uint32_t teb_wow64_word() noexcept {
    // Read directly: GCC 12 flags the toolchain's __readfsdword with a false bounds warning.
    uint32_t word;
    __asm__ volatile("movl %%fs:0xC0, %0" : "=r"(word));
    return word;
}

bool is_wow64_process() noexcept {
    return teb_wow64_word() != 0;
}

} // namespace zel::environment
