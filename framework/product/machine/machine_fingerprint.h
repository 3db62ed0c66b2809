// machine_fingerprint.h: a 32-byte identity of the computer, independent of the product.
//
// Bytes 0-15 are the MD5 digest of the system disk's serial number, bytes 16-31 the MD5 digest
// of the SMBIOS serial numbers, asset tags, system UUID and processor id; a group without data
// gives 16 zero bytes. The devices and the firmware are asked once per process: the first call
// that finds any data fills a cache that every later call copies. When neither group gives
// data nothing is cached, and the next call asks again. A disk may not answer: a call that finds
// another thread's computation under way waits for it at most product_state_wait, then answers
// 1460 (ERROR_TIMEOUT) without the bytes.
//
//   uint8_t fingerprint[32];
//   zel::machine::get_machine_fingerprint(fingerprint);
#pragma once
#include "framework/product/machine/disk_serials.h"
#include "framework/product/machine/smbios.h"
#include "framework/product/product_state_wait.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <windows.h>

namespace zel::machine {

using fingerprint_bytes = std::array<uint8_t, 32>;

// Copies the fingerprint to out (when not null); returns 0, or 1460 when another thread's
// computation did not end within the wait (out is then left alone). Running out of memory throws
// zel::exceptions::error E_OUTOFMEMORY and caches nothing.
uint32_t get_machine_fingerprint(uint8_t* out);

namespace detail {

// The fingerprint of a disk serial and an SMBIOS record; has_data tells whether any group gave
// data.
fingerprint_bytes compute_fingerprint(const std::string& disk_serial, const smbios_info& smbios, bool& has_data);

// Where the fingerprint's data comes from; tests replace both.
struct fingerprint_sources {
    std::function<disk_serials()> read_disks;
    std::function<uint32_t(smbios_info&)> read_smbios;
};

// The cache: one lock for the whole computation, waited for at most lock_wait. The process's own
// is never destroyed, so a thread still running at exit finds its lock intact.
class fingerprint_cache {
public:
    explicit fingerprint_cache(std::chrono::milliseconds lock_wait = product::product_state_wait) noexcept
        : lock_wait_(lock_wait) {}
    fingerprint_cache(const fingerprint_cache&) = delete;
    fingerprint_cache& operator=(const fingerprint_cache&) = delete;

    // Serves the cached bytes, or computes them from the sources under the lock; 1460 when the
    // lock could not be had within its wait.
    uint32_t get(const fingerprint_sources& sources, uint8_t* out);

private:
    std::timed_mutex lock_;
    std::chrono::milliseconds lock_wait_;
    bool computed_ = false;
    fingerprint_bytes bytes_ = {};
};

} // namespace detail

} // namespace zel::machine
