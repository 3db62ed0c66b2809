// native_program_folder.h: the running product's folder of binaries native to this program.
//
// On 64-bit Windows the product keeps its 32-bit binaries in the "x86" subfolder of its program
// folder; on 32-bit Windows they sit in the program folder itself. The folder is found once, on
// first use, and held by a lifetime object until the at-exit run (priority 10). A failure to
// find it is final: every later call throws the same error again.
//
//   std::wstring binaries = zel::rigwell::GetProgramDirectoryNative();
#pragma once
#include <string>

namespace zel::rigwell {

// A copy of the native program folder, or the stored creation failure rethrown.
std::wstring GetProgramDirectoryNative();

// The program folder plus "\x86" on an x64 system, unchanged otherwise; empty (unknown) for an
// empty program folder.
std::wstring native_program_folder(const std::wstring& program_folder, bool x64_system);

} // namespace zel::rigwell
