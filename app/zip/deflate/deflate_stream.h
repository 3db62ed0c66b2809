// deflate_stream.h: the two ends of one compression run: where the input comes from and where
// the compressed bytes go.
//
//   struct file_input : zel::zip::deflate_source {
//       uint32_t read(uint8_t* buffer, uint32_t count) override { ... }   // 0 at the end
//   };
#pragma once
#include <cstdint>

namespace zel::zip {

class deflate_source {
public:
    // Up to count bytes into buffer; 0 at the end of the input (a failed read ends it too).
    virtual uint32_t read(uint8_t* buffer, uint32_t count) = 0;

protected:
    ~deflate_source() = default;
};

class deflate_sink {
public:
    // Takes all count bytes; false when they could not be written.
    virtual bool write(const uint8_t* data, uint32_t count) = 0;

protected:
    ~deflate_sink() = default;
};

} // namespace zel::zip
