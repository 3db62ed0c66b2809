// Structured-exception frames: faults inside a guarded call come back as the fault result,
// continuable application exceptions return to their raiser.
#include "framework/hashing/processor/seh_guard.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

int32_t returns_argument(void* argument) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
}

int32_t reads_null(void*) {
    return *static_cast<volatile int32_t*>(nullptr);
}

int32_t executes_illegal_instruction(void*) {
    asm volatile("ud2");
    return 0;
}

int32_t divides_by_zero(void* argument) {
    volatile int32_t zero = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
    return 7 / zero;
}

// A fault deep in nested calls must unwind to the guard with the caller's registers intact.
int32_t __attribute__((noinline)) nested_fault(int depth) {
    if (depth == 0) {
        return reads_null(nullptr);
    }
    volatile int32_t keep[16] = {depth};
    return nested_fault(depth - 1) + keep[0];
}

int32_t nests_then_faults(void*) {
    return nested_fault(20);
}

TEST(seh_guard, normal_call_returns_its_result) {
    EXPECT_EQ(zel::seh::call_catching_faults(&returns_argument, reinterpret_cast<void*>(1234), -1), 1234);
}

TEST(seh_guard, faults_return_the_fault_result) {
    struct row {
        const char* name;
        zel::seh::guarded_fn fn;
    };
    const row rows[] = {
        {"null read", &reads_null},
        {"illegal instruction", &executes_illegal_instruction},
        {"integer divide by zero", &divides_by_zero},
        {"fault 21 calls deep", &nests_then_faults},
    };
    for (const row& r : rows) {
        // Locals of the caller must survive the resume.
        volatile int canary = 0x5A5A;
        EXPECT_EQ(zel::seh::call_catching_faults(r.fn, nullptr, 42003), 42003) << r.name;
        EXPECT_EQ(canary, 0x5A5A) << r.name;
    }
    // The guard frame is gone afterwards: a second guarded call still works.
    EXPECT_EQ(zel::seh::call_catching_faults(&returns_argument, reinterpret_cast<void*>(5), -1), 5);
}

void raise_application_exception(void* code) {
    RaiseException(static_cast<DWORD>(reinterpret_cast<uintptr_t>(code)), 0, 0, nullptr);
}

TEST(seh_guard, continuable_application_exception_returns) {
    bool returned = false;
    struct call {
        bool* returned;
    } c{&returned};
    zel::seh::call_continuing(
        [](void* argument) {
            RaiseException(0x60AA0004, 0, 0, nullptr);
            *static_cast<call*>(argument)->returned = true;
        },
        &c);
    EXPECT_TRUE(returned);
}

TEST(seh_guard, hardware_fault_is_not_continued_by_the_continuing_frame) {
    // Nested: the outer guard must catch the fault that the continuing frame passes on.
    const int32_t result = zel::seh::call_catching_faults(
        [](void*) -> int32_t {
            zel::seh::call_continuing([](void*) { reads_null(nullptr); }, nullptr);
            return 1;
        },
        nullptr, 42003);
    EXPECT_EQ(result, 42003);
    (void)&raise_application_exception;
}

} // namespace
