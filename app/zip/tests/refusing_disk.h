// refusing_disk.h: packages written on a disk that refuses one write as a full disk does, or
// as a failing device does.
//
// While a refusing_disk_installed lives, each archive that create_zip makes refuses its first
// write with the given error (ERROR_DISK_FULL by default), taking nothing of it, and takes every
// later one: the first entry's addition fails, and everything after it, the zip's end too, still
// fits.
//
//   const zel::zip::test_support::refusing_disk_installed disk;
//   EXPECT_EQ(zel::app::generate_package(options), zel::app::package_result::disk_full);
#pragma once
#include <windows.h>

namespace zel::zip::test_support {

class refusing_disk_installed {
public:
    explicit refusing_disk_installed(DWORD error = ERROR_DISK_FULL);
    ~refusing_disk_installed();
    refusing_disk_installed(const refusing_disk_installed&) = delete;
    refusing_disk_installed& operator=(const refusing_disk_installed&) = delete;
};

} // namespace zel::zip::test_support
