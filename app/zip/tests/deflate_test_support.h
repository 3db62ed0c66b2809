// deflate_test_support.h: inputs for compressor tests and a round trip through zlib's inflate
// (the reference decoder).
//
//   const std::string stream = deflate_bytes(text_like(100000, 7), 8);
//   EXPECT_EQ(inflate_raw(stream), text_like(100000, 7));
#pragma once
#include "app/zip/deflate/deflate_compressor.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::zip::test_support {

// A source over a string, delivering at most `chunk` bytes per read.
class memory_source : public deflate_source {
public:
    explicit memory_source(const std::string& bytes, uint32_t chunk = 0xFFFFFFFF) : bytes_(bytes), chunk_(chunk) {}
    uint32_t read(uint8_t* buffer, uint32_t count) override;
    uint32_t reads() const { return reads_; }

private:
    const std::string& bytes_;
    uint32_t chunk_;
    size_t position_ = 0;
    uint32_t reads_ = 0;
};

class memory_sink : public deflate_sink {
public:
    bool write(const uint8_t* data, uint32_t count) override {
        bytes.append(reinterpret_cast<const char*>(data), count);
        return true;
    }
    std::string bytes;
};

// Compresses input at the level with a fresh state (or the given one), with the match
// comparison the processor allows (or the given one); the outcome is stored when asked for.
std::string deflate_bytes(const std::string& input, int level, DeflateState* state = nullptr,
                          deflate_outcome* outcome = nullptr, std::optional<deflate::compare_path> path = std::nullopt);

// The bytes a raw deflate stream decodes to, or nothing when zlib rejects it.
std::optional<std::string> inflate_raw(const std::string& stream);

// Seeded pseudo-random bytes (incompressible).
std::string random_bytes(size_t size, uint64_t seed);

// chunk repeated up to size bytes (the last copy cut short).
std::string repeated(const std::string& chunk, size_t size);

// Seeded text of words and numbers (compressible like logs).
std::string text_like(size_t size, uint64_t seed);

} // namespace zel::zip::test_support
