// usn_tracker.cpp: the file-hash cache device (see usn_tracker.h).
#include "support/collection/health/usn_tracker.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"
#include "framework/product/identity/product_info.h"
#include "support/collection/log/support_log.h"

#include <cstring>

namespace zel::support_fwk::usn_tracker {

namespace {

// Reads and stores SHA-256 digests of open files through a device, with one control code for each
// direction. Both directions send the same 48-byte request carrying the file's handle value, and
// both use a device handle that is opened on first use and shared from then on. A flag bit goes
// with a digest: the writer sets it in the request and the reader looks for it in the reply.
constexpr DWORD get_request = 0x2A7C0418;
constexpr DWORD set_request = 0x2A7C0408;
constexpr uint32_t sha256_stored = 0x10000000;

struct request {
    uint32_t zero = 0;
    uint32_t flags_in = 0;
    uint32_t file = 0;
    uint32_t flags_out = 0;
    uint8_t digest[32] = {};
};
// Four 4-byte fields and the 32-byte digest make 48 bytes; a changed field would alter the layout
// exchanged with the device.
static_assert(sizeof(request) == 48);

struct opened_device {
    win::unique_handle handle;
    DWORD error = 0;
};

// The static is initialized once, even when several threads arrive together. A failed opening is
// kept as well, so the device is not tried again in this process.
const opened_device& opened() {
    static const opened_device device = [] {
        opened_device result;
        const wchar_t* path = product::get_product_info().brand == 2 ? L"\\\\.\\OSTRELUSNTracker" : L"\\\\.\\USNTracker";
        result.handle = win::unique_handle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                       OPEN_EXISTING, 0, nullptr));
        // The code is stored because device() may throw long after the opening, when the thread's
        // last error has changed.
        result.error = result.handle ? 0 : GetLastError();
        return result;
    }();
    return device;
}

} // namespace

HANDLE device() {
    const opened_device& device = opened();
    if (!device.handle) {
        throw exceptions::error(static_cast<int32_t>(device.error), "Unable to open USN tracker");
    }
    // The static keeps ownership, so callers must not close this handle.
    return device.handle.get();
}

std::optional<std::array<uint8_t, 32>> get_sha256(HANDLE file) {
    request in;
    // Windows handles have only 32 significant bits, so a 64-bit handle value fits this field.
    in.file = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file));
    request out;
    DWORD returned = 0;
    if (!DeviceIoControl(device(), get_request, &in, sizeof in, &out, sizeof out, &returned, nullptr)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                "Unable to perform IOCTL_GETMASK_FILE_CHECKPOINT_HANDLE_EX");
    }
    // The call can succeed without a digest for the file; this bit tells that case from a stored
    // one.
    if ((out.flags_out & sha256_stored) == 0) {
        return std::nullopt;
    }
    std::array<uint8_t, 32> digest{};
    std::memcpy(digest.data(), out.digest, digest.size());
    return digest;
}

void set_sha256(HANDLE file, const std::vector<uint8_t>& digest) {
    if (digest.size() != 32) {
        throw exceptions::error("Incorrect SHA256 size for USN tracker");
    }
    request in;
    in.flags_in = sha256_stored;
    in.file = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file));
    std::memcpy(in.digest, digest.data(), digest.size());
    uint32_t stored = 0;
    DWORD returned = 0;
    if (!DeviceIoControl(device(), set_request, &in, sizeof in, &stored, sizeof stored, &returned, nullptr)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                "Unable to perform IOCTL_CREATE_FILE_CHECKPOINT_HANDLE_EX");
    }
    // The call went through but nothing was stored: this is logged and not thrown, so the caller
    // carries on.
    if (stored == 0) {
        support_log("Failed to set SHA256 of file to USN tracker");
    }
}

} // namespace zel::support_fwk::usn_tracker
