// package_progress.h: the progress pair of the package being made, shared by the window (which
// sets `cancelled`), the package generation and the zip writer (which counts `added_files` and
// polls `cancelled` while it copies or compresses).
//
//   zel::zip::package_progress().cancelled.store(1);      // the user pressed Cancel
//   uint32_t added = zel::zip::package_progress().added_files.load();
#pragma once
#include <atomic>
#include <cstdint>

namespace zel::zip {

struct PackageProgress {
    std::atomic<uint32_t> added_files{0};
    std::atomic<uint8_t> cancelled{0};
};

// The package's one pair; every archive refers to it unless given another.
PackageProgress& package_progress();

} // namespace zel::zip
