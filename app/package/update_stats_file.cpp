// update_stats_file.cpp: the update statistics in the package (see update_stats_file.h).
#include "app/package/update_stats_file.h"

#include "app/package/package_archive.h"

#include "support/collection/package/package_files.h"
#include "support/collection/package/package_own_files.h"
#include "support/collection/product/em_update_stats.h"

#include <string>

#include <windows.h>

namespace zel::app {

// Passes the report through a temporary file that is deleted whether or not the add succeeded. The
// delete has to follow the add, which takes its input from that path. The add's code is kept
// across the delete and returned.
uint32_t generate_em_update_stats() {
    const std::wstring folder = support_fwk::package_temp_folder();
    if (folder.empty()) {
        return ERROR_NOT_READY;
    }
    const std::wstring path = folder + L"\\EmUpdateStats.txt";
    support::write_em_update_stats(path);
    const uint32_t added = support_fwk::add_own_file_to_package(L"EmUpdateStats.txt", path.c_str(), nullptr, false);
    DeleteFileW(path.c_str());
    return added;
}

} // namespace zel::app
