/*
 * Reserves and commits three pages without access, then opens the middle one for reading and
 * writing, so that a step over either edge faults.
 */
#include "framework/hashing/tests/fenced_page.h"

#include <cstring>
#include <stdexcept>

#include <windows.h>

namespace zel::crypto::test_support {

fenced_page::fenced_page() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_size_ = info.dwPageSize;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * page_size_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old_protection;
    if (base_ == nullptr || !VirtualProtect(base_ + page_size_, page_size_, PAGE_READWRITE, &old_protection)) {
        throw std::runtime_error("fenced_page: VirtualAlloc/VirtualProtect failed");
    }
}

fenced_page::~fenced_page() {
    VirtualFree(base_, 0, MEM_RELEASE);
}

uint8_t* fenced_page::place_at_start(std::span<const uint8_t> bytes) {
    uint8_t* start = base_ + page_size_;
    if (!bytes.empty()) {
        std::memcpy(start, bytes.data(), bytes.size());
    }
    return start;
}

uint8_t* fenced_page::place_at_end(std::span<const uint8_t> bytes) {
    // With 4096-byte pages, 10 bytes start at base_ + 8182 and end at 8191, right below the upper
    // fence. The input must fit in one page.
    uint8_t* start = base_ + 2 * page_size_ - bytes.size();
    if (!bytes.empty()) {
        std::memcpy(start, bytes.data(), bytes.size());
    }
    return start;
}

} // namespace zel::crypto::test_support
