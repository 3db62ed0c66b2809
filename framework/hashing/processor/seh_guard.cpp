// seh_guard.cpp: the exception handlers of the frames built in seh_guard_i386.S.
#include "framework/hashing/processor/seh_guard.h"

#include <windows.h>

namespace {

struct registration_frame {
    registration_frame* previous;
    void* handler;
    DWORD guarded_ebp;
    DWORD fault_result;
};

bool is_unwinding(const EXCEPTION_RECORD* record) {
    return (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
}

} // namespace

extern "C" {

int32_t zel_seh_call_catching(zel::seh::guarded_fn fn, void* argument, int32_t fault_result);
void zel_seh_call_continuing(zel::seh::continued_fn fn, void* argument);
void zel_seh_fault_resume();

// Resumes the guarded caller after the call, with the fault result in eax.
EXCEPTION_DISPOSITION zel_seh_fault_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                            void*) {
    if (is_unwinding(record)) {
        return ExceptionContinueSearch;
    }
    const auto* registration = static_cast<const registration_frame*>(frame);
    context->Esp = reinterpret_cast<DWORD>(frame);
    context->Ebp = registration->guarded_ebp;
    context->Eax = registration->fault_result;
    context->Eip = reinterpret_cast<DWORD>(&zel_seh_fault_resume);
    return ExceptionContinueExecution;
}

// Lets a continuable, application-defined raise (customer bit 29 set) return to its caller.
// Hardware faults are continuable too, but continuing one would repeat the faulting
// instruction for ever, so they and everything else go on to outer handlers.
EXCEPTION_DISPOSITION zel_seh_continue_handler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
    constexpr DWORD customer_bit = 0x20000000;
    if (is_unwinding(record) || (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0 ||
        (record->ExceptionCode & customer_bit) == 0) {
        return ExceptionContinueSearch;
    }
    return ExceptionContinueExecution;
}

} // extern "C"

namespace zel::seh {

int32_t call_catching_faults(guarded_fn fn, void* argument, int32_t fault_result) noexcept {
    return zel_seh_call_catching(fn, argument, fault_result);
}

void call_continuing(continued_fn fn, void* argument) noexcept {
    zel_seh_call_continuing(fn, argument);
}

} // namespace zel::seh
