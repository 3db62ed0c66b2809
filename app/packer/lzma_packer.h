// lzma_packer.h: LZMA-alone compression and decompression over liblzma.
//
// Streams carry the 13-byte LZMA-alone header (lzma_alone_header.h). Compression writes level 9
// with an 8 MiB dictionary, the real size in the header and no end mark, so `xz --format=lzma`
// and 7-Zip read the result. Decompression accepts both a known size (with or without an end
// mark) and an unknown size ended by the mark.
//
// The header's size is only a hint: a vector reserves at most 64 MiB from it and a file is never
// extended beyond what was really decoded, so a forged header cannot exhaust memory or disk. A
// stream that ends before its size is reached fails with code 1.
//
//   zel::packers::lzma_packer packer;
//   const std::vector<uint8_t> packed = packer.compress_to_vector(data.data(), data.size());
//   const std::vector<uint8_t> restored = packer.decompress_to_vector(packed.data(), packed.size());
#pragma once
#include "app/packer/basic_packer.h"

#include <memory>

namespace zel::packers {

class lzma_packer final : public basic_packer {
public:
    lzma_packer();
    ~lzma_packer() override;

    void decompress_file(const std::wstring& input, const std::wstring& output) override;
    void decompress_handle(HANDLE input, HANDLE output) override;
    void decompress_to_file(const void* buffer, size_t size, const std::wstring& output) override;
    void decompress_to_handle(const void* buffer, size_t size, HANDLE output) override;
    std::vector<uint8_t> decompress_to_vector(const void* buffer, size_t size) override;
    [[noreturn]] void unsupported() override;
    // The output file is deleted again when compression fails.
    void compress_file(const std::wstring& input, const std::wstring& output) override;
    void compress_handle(HANDLE input, HANDLE output) override;
    void compress_to_file(const void* buffer, size_t size, const std::wstring& output) override;
    void compress_to_handle(const void* buffer, size_t size, HANDLE output) override;
    std::vector<uint8_t> compress_to_vector(const void* buffer, size_t size) override;

    static constexpr uint32_t level = 9;
    static constexpr uint32_t dictionary_size = 0x800000;
    // The most a vector reserves up front from a header's size.
    static constexpr uint64_t reservation_cap = 64ull << 20;

private:
    struct streams;

    void decode(const void* buffer, size_t size, std::vector<uint8_t>* vector, HANDLE file);
    void encode(const void* buffer, size_t size, HANDLE input, std::vector<uint8_t>* vector, HANDLE file);

    std::unique_ptr<streams> streams_;
};

} // namespace zel::packers
