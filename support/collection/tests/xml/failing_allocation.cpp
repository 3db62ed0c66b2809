// failing_allocation.cpp: the global allocation functions of the test executable, on malloc,
// with the countdown of allocation_failure (see failing_allocation.h).
#include "support/collection/tests/xml/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations this thread may still make before one fails; negative while nothing is armed.
thread_local long g_allowed = -1;
thread_local bool g_triggered = false;

// False when this allocation is the one to fail.
bool may_allocate() noexcept {
    if (g_allowed < 0) {
        return true;
    }
    if (g_allowed-- == 0) {
        g_triggered = true;
        return false;
    }
    return true;
}

void* allocate(std::size_t size) noexcept {
    return may_allocate() ? std::malloc(size != 0 ? size : 1) : nullptr;
}

void* allocate_or_throw(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

namespace zel::test_support {

allocation_failure::allocation_failure(long allowed) noexcept {
    g_allowed = allowed;
    g_triggered = false;
}

allocation_failure::~allocation_failure() {
    g_allowed = -1;
}

bool allocation_failure::triggered() const noexcept {
    return g_triggered;
}

} // namespace zel::test_support

void* operator new(std::size_t size) {
    return allocate_or_throw(size);
}

void* operator new[](std::size_t size) {
    return allocate_or_throw(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
