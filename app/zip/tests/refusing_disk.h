// refusing_disk.h: packages written on a disk that refuses one write as a full disk does.
//
// While a refusing_disk_installed lives, each archive that create_zip makes refuses its first
// write with ERROR_DISK_FULL, taking nothing of it, and takes every later one: the first entry's
// addition fails, and everything after it, the zip's end too, still fits.
//
//   const zel::zip::test_support::refusing_disk_installed disk;
//   EXPECT_EQ(zel::app::generate_package(options), zel::app::package_result::disk_full);
#pragma once

namespace zel::zip::test_support {

class refusing_disk_installed {
public:
    refusing_disk_installed();
    ~refusing_disk_installed();
    refusing_disk_installed(const refusing_disk_installed&) = delete;
    refusing_disk_installed& operator=(const refusing_disk_installed&) = delete;
};

} // namespace zel::zip::test_support
