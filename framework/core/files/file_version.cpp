// file_version.cpp: the fixed file version of a file (see file_version.h).
#include "framework/core/files/file_version.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/version_resource.h"

#include <exception>
#include <vector>

#include <windows.h>

namespace zel::files {

namespace {

// Reads a four-part version from a version resource, whose block comes either from a path through
// the version API or from an open handle. Both routes end in fixed_version_of. Both also run
// inside nested_on_failure, which wraps a std::exception from either in an error that names the
// path.
[[noreturn]] void fail(const char* call) {
    throw exceptions::error(static_cast<int32_t>(GetLastError()), call);
}

// The fixed part of a version resource's block.
file_version fixed_version_of(std::vector<uint8_t>& block) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &value, &length)) {
        fail("VerQueryValueW");
    }
    // value points into block, so the numbers are copied out while block still lives.
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (length < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE) {
        fail("VerQueryValueW signature is invalid");
    }
    // Each DWORD packs two numbers, high word first: 0x000A0002 in dwFileVersionMS gives major 10,
    // minor 2.
    return {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
            LOWORD(info->dwFileVersionLS)};
}

file_version read_version(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        // fail reads the thread's last error, so no other call may come between.
        fail("GetFileVersionInfoSizeW");
    }
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        fail("GetFileVersionInfoW");
    }
    return fixed_version_of(block);
}

template <class Read>
file_version nested_on_failure(const std::wstring& path, Read read) {
    try {
        return read();
    } catch (const std::exception&) {
        // Must run inside the handler: it captures the exception being handled as the nested
        // cause.
        std::throw_with_nested(exceptions::error(exceptions::no_code, L"get_version: '%ls'", path.c_str()));
    }
}

} // namespace

file_version get_version(const std::wstring& path) {
    return nested_on_failure(path, [&] { return read_version(path); });
}

file_version get_version(HANDLE file, const std::wstring& path) {
    return nested_on_failure(path, [&] {
        std::vector<uint8_t> block = read_version_resource(file);
        return fixed_version_of(block);
    });
}

} // namespace zel::files
