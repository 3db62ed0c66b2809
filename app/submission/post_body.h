// post_body.h: what an HTTPS post sends: bytes in memory (the ticket) or a file read in chunks
// (the package, never held whole in memory). A body in memory is small and goes out within the
// post's whole bound; a file goes out as long as it progresses (https_post.h).
//
//   zel::app::memory_body ticket(request_bytes);
//   zel::app::file_body package(package_path);  // throws 110 when it cannot be opened
#pragma once
#include "framework/core/handles/scoped_handles.h"

#include <cstdint>
#include <string>

namespace zel::app {

class post_body {
public:
    virtual ~post_body() = default;
    virtual uint64_t size() const = 0;
    virtual bool held_in_memory() const = 0;
    // Up to capacity bytes from the current position; 0 at the end. Throws on a read error.
    virtual size_t read(char* buffer, size_t capacity) = 0;
};

class memory_body final : public post_body {
public:
    explicit memory_body(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool held_in_memory() const override { return true; }
    size_t read(char* buffer, size_t capacity) override;

private:
    std::string bytes_;
    size_t position_ = 0;
};

class file_body final : public post_body {
public:
    // Throws zel::exceptions::error 110 "error: cannot open input file: <path>" (UTF-8 path).
    explicit file_body(const std::wstring& path);
    uint64_t size() const override { return size_; }
    bool held_in_memory() const override { return false; }
    size_t read(char* buffer, size_t capacity) override;

private:
    win::ScopedFileHandle file_;
    uint64_t size_ = 0;
};

} // namespace zel::app
