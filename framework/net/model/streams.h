// streams.h: the body streams of HTTP requests.
//
// A request's body is read from an IInputStream (size -1: unknown, sent chunked); a response
// body is written to an IOutputStream, which learns the announced size first through reserve.
// The in-memory streams refuse more than 1 GiB with std::bad_alloc, so a response announcing a
// larger body fails before its first byte is read.
//
//   auto out = zel::net::SimpleBufOutputStream::create();
//   ... perform a request with `out` as its output ...
//   const std::vector<uint8_t>& body = *out->buffer;
//
//   std::string text = "payload";
//   auto in = std::make_shared<zel::net::ContainerRefInputStream<std::string>>(text);
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::net {

// The largest body an in-memory stream accepts.
inline constexpr uint64_t in_memory_body_limit = 0x40000000;

inline constexpr uint64_t unknown_size = static_cast<uint64_t>(-1);

// True when an in-memory stream accepts a body of this size.
constexpr bool fits_in_memory(uint64_t size) {
    return size <= in_memory_body_limit;
}

class IOutputStream {
public:
    virtual ~IOutputStream() = default;
    // A hint of the total size to come.
    virtual void reserve(uint64_t size) { (void)size; }
    virtual void write(const void* data, uint64_t length) = 0;
    // Bytes held, or unknown_size when the stream cannot tell.
    virtual uint64_t size() const = 0;
};

class IInputStream {
public:
    virtual ~IInputStream() = default;
    // Total size of the body, or unknown_size (the body is then sent chunked).
    virtual uint64_t size() const = 0;
    // Copies up to `length` bytes from the current position and advances; 0 at the end.
    virtual uint64_t read(void* buffer, uint64_t length) = 0;
    // origin 0: from the beginning, 1: from the current position, 2: from the end. Returns the
    // new position, or -1 when the stream cannot seek.
    virtual int64_t Seek(int64_t offset, int origin) {
        (void)offset;
        (void)origin;
        return -1;
    }
};

// Writes into a shared byte vector that the creator reads after the transfer.
class SimpleBufOutputStream : public IOutputStream {
public:
    static std::shared_ptr<SimpleBufOutputStream> create();

    void reserve(uint64_t size) override;
    void write(const void* data, uint64_t length) override;
    uint64_t size() const override { return buffer->size(); }

    std::shared_ptr<std::vector<uint8_t>> buffer;
};

template <class Container>
class ContainerOutputStream;

// Owns a string and appends to it.
template <>
class ContainerOutputStream<std::string> : public IOutputStream {
public:
    void reserve(uint64_t size) override;
    void write(const void* data, uint64_t length) override;
    uint64_t size() const override { return container.size(); }

    std::string container;
};

template <class Container>
class ContainerRefInputStream;

// Reads a string it does not own; the string must outlive the stream.
template <>
class ContainerRefInputStream<std::string> : public IInputStream {
public:
    explicit ContainerRefInputStream(const std::string& container) : container_(container) {}

    uint64_t size() const override { return container_.size(); }
    uint64_t read(void* buffer, uint64_t length) override;
    // Throws zel::exceptions::error for an unknown origin or a position outside the string;
    // the position is then unchanged. Seeking to the end itself is allowed.
    int64_t Seek(int64_t offset, int origin) override;

private:
    const std::string& container_;
    uint64_t position_ = 0;
};

} // namespace zel::net
