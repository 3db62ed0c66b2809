// usn_tracker.h: the product's file-hash cache device, which remembers the SHA-256 of files it
// has seen, so a program folder is not read in full on every run.
//
// The device is the running brand's, opened once per process on first use. Without it (no
// product installed, as under test) every call throws and digests are computed locally.
//
//   std::optional<std::array<uint8_t, 32>> stored = zel::support_fwk::usn_tracker::get_sha256(file.get());
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <windows.h>

namespace zel::support_fwk::usn_tracker {

// Throws zel::exceptions::error "Unable to open USN tracker" (the opening's last error).
HANDLE device();

// The stored digest of the open file, or none. Throws the device error or "Unable to perform
// IOCTL_GETMASK_FILE_CHECKPOINT_HANDLE_EX".
std::optional<std::array<uint8_t, 32>> get_sha256(HANDLE file);

// Offers the digest to the device. Throws "Incorrect SHA256 size for USN tracker", the device
// error or "Unable to perform IOCTL_CREATE_FILE_CHECKPOINT_HANDLE_EX".
void set_sha256(HANDLE file, const std::vector<uint8_t>& digest);

} // namespace zel::support_fwk::usn_tracker
