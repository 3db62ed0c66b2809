// file_version.h: the fixed file version from a file's version resource.
//
//   zel::files::file_version v = zel::files::get_version(L"C:\\Windows\\System32\\kernel32.dll");
//   if (v.major >= 10) { ... }
//   const zel::files::file_version of_theirs = zel::files::get_version(opened.file.get(), path);
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::files {

// major.minor.build.revision; all 0 when no version was read.
struct file_version {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;

    bool operator==(const file_version&) const = default;
};

// Any failure throws zel::exceptions::error "get_version: '<path>'" (no code) with the cause
// nested inside (std::rethrow_if_nested): a zel::exceptions::error named after the failing call
// ("GetFileVersionInfoSizeW" 1812 for a file without a version resource, "GetFileVersionInfoW",
// "VerQueryValueW", "VerQueryValueW signature is invalid") with its code.
file_version get_version(const std::wstring& path);

// The same from a file its caller opened for reading: another program's file as the door opened
// it (foreign_file.h), whose version resource is read from the open file itself
// (version_resource.h); the path names it in the error, whose nested cause is
// "read_version_resource" or one of VerQueryValueW's above.
file_version get_version(HANDLE file, const std::wstring& path);

} // namespace zel::files
