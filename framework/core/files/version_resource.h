// version_resource.h: the version resource of a PE image, read from a file its caller opened.
//
// The system's version functions take a path and open the file again, which reaches whatever the
// path leads to at that moment. A file of another program is judged through its open handle
// (foreign_file.h), so its version comes from that handle: the resource is found in the image's
// own resource tree (type RT_VERSION, the name 1 when there is one, else the first, and the first
// language), and its bytes are the block VerQueryValueW reads.
//
//   const std::vector<uint8_t> block = zel::files::read_version_resource(opened.file.get());
#pragma once
#include <cstdint>
#include <vector>

#include <windows.h>

namespace zel::files {

// The version resource's bytes, read at fixed offsets (the handle's position is not relied on).
// Throws zel::exceptions::error "read_version_resource" with ERROR_BAD_EXE_FORMAT (193) for a
// file that is no PE image or whose resource tree leads outside it,
// ERROR_RESOURCE_TYPE_NOT_FOUND (1813) for an image without a version resource, or the read's
// code.
std::vector<uint8_t> read_version_resource(HANDLE file);

} // namespace zel::files
