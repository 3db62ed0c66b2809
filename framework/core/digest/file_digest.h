// file_digest.h: zel::root::digest, the bytes a hash object produces, and the digest of a whole
// open file read through read-only mapped windows of 32 MiB.
//
// The file's content is never copied: the hash reads the mapped window directly, and at most
// one window of the file is mapped at a time, whatever its size.
//
//   zel::root::sha256 hash;
//   zel::root::digest result(hash);                              // 32 zero bytes
//   zel::root::digest::of_file(hash, file.get(), result.data()); // file stays open
#pragma once
#include "framework/core/digest/basic_hash.h"

#include <cstdint>
#include <vector>

#include <windows.h>

namespace zel::root {

class digest {
public:
    // The window size of of_file.
    static constexpr uint32_t window_size = 0x2000000;

    // Not initialised: holds no bytes.
    digest() = default;
    // digest_size zero bytes for that hash object.
    explicit digest(const detail::basic_hash& hash);
    virtual ~digest() = default;

    // The buffer; throws zel::exceptions::error "The digest is not initialized!" (no code) when
    // the digest holds no bytes.
    uint8_t* data();
    const std::vector<uint8_t>& bytes() const noexcept { return bytes_; }

    // Runs hash's init, update over the file's whole content and final into out (at least
    // digest_size bytes). The handle (read access) stays the caller's. Throws
    // zel::exceptions::error: "Unable to get file size!", "Unable to create file mapping!",
    // "Unable to create mapping view!" with the Win32 code, "Unable to retrieve size of unmapped
    // view!" without one. After a failure the hash object is initialised and partly fed.
    static void of_file(detail::basic_hash& hash, HANDLE file, uint8_t* out);

private:
    std::vector<uint8_t> bytes_;
};

} // namespace zel::root
