// seh_guard.h: structured-exception frames for code that GCC cannot guard with __try.
//
// GCC has no __try/__except, and its C++ exceptions are not structured exceptions. These two
// calls install a classic fs:[0] exception-registration frame around one C-style call:
//  - call_catching_faults runs fn(arg) and returns its result, or fault_result when any
//    structured exception (illegal instruction, access violation, ...) was raised inside;
//    execution then resumes right after the call, as an __except block would.
//  - call_continuing runs fn(arg) with a frame that answers "continue execution" to every
//    continuable application-defined exception raised inside (RaiseException with flags 0 and
//    a code with the customer bit), so such a raise simply returns to its caller after
//    vectored handlers and debuggers have seen it.
// Only C-style code may run inside: no C++ exception may cross these frames.
//
//   int32_t r = zel::seh::call_catching_faults(&probe, nullptr, 42003);
#pragma once
#include <cstdint>

namespace zel::seh {

using guarded_fn = int32_t (*)(void* argument);
using continued_fn = void (*)(void* argument);

int32_t call_catching_faults(guarded_fn fn, void* argument, int32_t fault_result) noexcept;
void call_continuing(continued_fn fn, void* argument) noexcept;

} // namespace zel::seh
