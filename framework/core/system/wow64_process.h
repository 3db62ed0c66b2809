// wow64_process.h: whether this process is a 32-bit process on 64-bit Windows.
//
// The answer comes from the thread environment block (its WOW64 word is non-zero only under
// WOW64), so it needs no system call and no export that Vista may lack.
//
//   if (zel::environment::is_wow64_process()) { ... use the 64-bit registry view ... }
#pragma once
#include <cstdint>

namespace zel::environment {

// The 32-bit TEB's WOW32Reserved word of the calling thread.
uint32_t teb_wow64_word() noexcept;

bool is_wow64_process() noexcept;

} // namespace zel::environment
