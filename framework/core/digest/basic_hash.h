// basic_hash.h: the abstract hash object through which the framework hashes data and files.
//
// Every hash object makes sure the process crypto context (processor features, allocators) is
// ready when it is constructed. Use: init, any number of update calls, final; init again to
// reuse the object.
//
//   zel::root::sha256 hash;   // the one concrete kind (sha256_hash.h)
//   zel::root::detail::basic_hash& h = hash;
//   h.init();
//   h.update(data, size);
//   h.final(out);             // h.digest_size() bytes
#pragma once
#include <cstdint>

namespace zel::root::detail {

class basic_hash {
public:
    virtual void init() = 0;
    virtual void update(const void* data, uint32_t length) = 0;
    virtual void final(uint8_t* out) = 0;
    virtual uint32_t digest_size() const = 0;
    virtual ~basic_hash() = default;

    basic_hash(const basic_hash&) = delete;
    basic_hash& operator=(const basic_hash&) = delete;

protected:
    basic_hash();
};

} // namespace zel::root::detail
