// run_staging.h: the staging folder of one package run below "CaseloomTmp", and the removal of
// what runs that ended without cleaning up (killed, a full disk) left there and beside it.
//
// Several runs of the tool share one package folder and so one "CaseloomTmp". Each run stages
// its copies and reports in a folder of its own, "run-<pid>-<time>", whose ownership is shown by
// a marker file "run-<pid>-<time>.lock" made first and held open, unshared, until the folder is
// gone. The marker also names the package the run is writing. A marker that can be opened is
// owned by no running instance: its folder and its unfinished package (a zip in the folder
// above "CaseloomTmp", nothing else) are removed, and so is every entry of "CaseloomTmp" that
// belongs to no marker (staging of earlier versions of the tool). A marker that is held is left
// alone, with its folder.
//
//   zel::app::remove_unowned_staging(root);
//   const zel::app::run_staging staging(root, package_path);
//   if (!staging.ready()) return staging.error();
//   ... copies below staging.folder() ...
//   // gone with `staging`: the folder, the marker and an empty root
#pragma once
#include "framework/core/handles/handle.h"

#include <string>

#include <windows.h>

namespace zel::app {

void remove_unowned_staging(const std::wstring& root);

class run_staging {
public:
    // Creates the run's marker (holding package_path) and folder below an existing root.
    run_staging(std::wstring root, const std::wstring& package_path);
    // Removes the folder with everything in it, then the marker, then the root when it is empty.
    ~run_staging();
    run_staging(const run_staging&) = delete;
    run_staging& operator=(const run_staging&) = delete;

    bool ready() const noexcept { return error_ == 0; }
    // 0 when ready; else the Win32 code of the failed step (nothing is left behind).
    DWORD error() const noexcept { return error_; }
    const std::wstring& folder() const noexcept { return folder_; }

private:
    std::wstring root_;
    std::wstring folder_;
    win::unique_handle marker_;
    DWORD error_ = 0;
};

} // namespace zel::app
