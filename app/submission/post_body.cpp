/*
 * Hands out the bytes of a post in chunks, from a string or from an open file; each body moves its
 * own position forward and offers no way back, so it can be sent once.
 */
#include "app/submission/post_body.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"

#include <algorithm>
#include <cstring>

namespace zel::app {

size_t memory_body::read(char* buffer, size_t capacity) {
    // With 10 bytes held and a capacity of 4, successive calls return 4, 4, 2 and then 0.
    const size_t count = std::min(capacity, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
}

// Sharing for reading only keeps others from opening the file for writing meanwhile, so size_
// stays true.
file_body::file_body(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {
    LARGE_INTEGER size{};
    if (!file_ || !GetFileSizeEx(file_.get(), &size)) {
        throw exceptions::error(ERROR_OPEN_FAILED, "error: cannot open input file: %s", to_narrow(path).c_str());
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
}

size_t file_body::read(char* buffer, size_t capacity) {
    DWORD count = 0;
    // At the end of the file ReadFile succeeds with a count of 0, which is the end mark callers
    // expect.
    if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(capacity), &count, nullptr)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "the file to post could not be read");
    }
    return count;
}

} // namespace zel::app
