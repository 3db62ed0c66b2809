// basic_packer.h: the interface of a packer that compresses and decompresses between files, open
// file handles, memory buffers and byte vectors.
//
// Every failure is thrown as zel::exceptions::error; a missing buffer, destination or handle is
// code 87. Operations a packer does not offer call unsupported(), which throws code 120.
//
//   std::unique_ptr<zel::packers::basic_packer> packer = std::make_unique<zel::packers::lzma_packer>();
//   std::vector<uint8_t> tool = packer->decompress_to_vector(resource.data(), resource.size());
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::packers {

class basic_packer {
public:
    virtual ~basic_packer() = default;
    basic_packer(const basic_packer&) = delete;
    basic_packer& operator=(const basic_packer&) = delete;

    // The output file is deleted again when decompression fails.
    virtual void decompress_file(const std::wstring& input, const std::wstring& output) = 0;
    virtual void decompress_handle(HANDLE input, HANDLE output) = 0;
    virtual void decompress_to_file(const void* buffer, size_t size, const std::wstring& output) = 0;
    virtual void decompress_to_handle(const void* buffer, size_t size, HANDLE output) = 0;
    virtual std::vector<uint8_t> decompress_to_vector(const void* buffer, size_t size) = 0;
    [[noreturn]] virtual void unsupported() = 0;
    virtual void compress_file(const std::wstring& input, const std::wstring& output) = 0;
    virtual void compress_handle(HANDLE input, HANDLE output) = 0;
    virtual void compress_to_file(const void* buffer, size_t size, const std::wstring& output) = 0;
    virtual void compress_to_handle(const void* buffer, size_t size, HANDLE output) = 0;
    virtual std::vector<uint8_t> compress_to_vector(const void* buffer, size_t size) = 0;

protected:
    basic_packer() = default;
};

} // namespace zel::packers
