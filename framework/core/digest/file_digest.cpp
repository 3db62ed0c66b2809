// file_digest.cpp: digests and file digests (see file_digest.h).
#include "framework/core/digest/file_digest.h"

#include "framework/core/digest/digest_windows.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_mapping.h"

namespace zel::root {

digest::digest(const detail::basic_hash& hash) : bytes_(hash.digest_size(), 0) {}

uint8_t* digest::data() {
    if (bytes_.empty()) {
        throw exceptions::error("The digest is not initialized!");
    }
    return bytes_.data();
}

void digest::of_file(detail::basic_hash& hash, HANDLE file, uint8_t* out) {
    hash.init();
    files::file_mapping mapping;  // releases the last view and the mapping object on every way out
    mapping.open_handle(file, false);
    detail::hash_windows(hash, mapping, window_size);
    hash.final(out);
}

} // namespace zel::root
