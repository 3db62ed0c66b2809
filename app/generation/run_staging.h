// run_staging.h: the staging folder of one package run below "CaseloomTmp", and the removal of
// what runs that ended without cleaning up (killed, a full disk) left there and beside it.
//
// Several runs of the tool share one package folder and so one "CaseloomTmp". Each run stages
// its copies and reports in a folder of its own, "run-<pid>-<time>", whose ownership is shown by
// a marker file "run-<pid>-<time>.lock" made first and held open, unshared, until the folder is
// gone. The marker also owns the run's unfinished zip, "run-<pid>-<time>.partial" beside its
// folder, which takes the package's name only once it is whole. A marker that can be opened is
// owned by no running instance: its folder and its unfinished zip are removed, and so is every
// entry of "CaseloomTmp" that belongs to no marker (staging of earlier versions of the tool). A
// file under a package's name is whole, whenever its run ended: no clean-up removes one, nor
// anything else a marker's content may name (an earlier version of the tool wrote the package's
// path there). A marker that is held is left alone, with its folder. A run holds its marker from
// before its folder exists until the marker is gone, so no other run ever takes its staging for
// an ended run's.
//
//   const zel::app::run_staging staging(root);
//   if (!staging.ready()) return staging.error();
//   ... copies below staging.folder() ...
//   // gone with `staging`: the folder, the marker and an empty root
//
// The root is the tool's own folder: a link found in its place is removed as a link and the root
// made anew; where the link cannot be removed so (a Unix link under Wine), nothing is staged
// there and the run fails with ERROR_DIRECTORY. Nothing is ever staged, cleaned up or removed
// through such a link.
#pragma once
#include "framework/core/handles/handle.h"

#include <functional>
#include <string>

#include <windows.h>

namespace zel::app {

// Removes what runs that ended without cleaning up left in the root, and says in support.log
// what it removed. A link to a folder or to a file there (one named like a marker too), or
// inside a folder there, is removed as a link (where the system allows that; Wine does not for a
// Unix link, which then stays, named in support.log) and never followed: what it points to is
// never deleted. A root that is itself a link is not cleaned up at all.
void remove_unowned_staging(const std::wstring& root);

// Removes a run's staging from outside the run while the run still holds it (the session ends
// before the run does, and the process with it): the folder, as far as it can go (links as
// links), and the marker, which goes as the run lets go of it or the process ends. The root,
// which the marker keeps until then, may stay empty; the next run's start removes it.
void abandon_run_staging(const std::wstring& folder) noexcept;

namespace detail {

// The steps of a run's start that are tried again when another run's end is removing the root.
enum class staging_step {
    root,   // making the root
    marker, // making the run's marker in it
};

// Whether a step that failed with this code may succeed at the next attempt: the root is made
// again, and the marker's name drawn again.
bool another_attempt_may_succeed(staging_step step, DWORD error);

} // namespace detail

// The moments at which another run may come between a run's own steps; a test seam calls
// another run's step there.
enum class staging_moment {
    root_ready,      // the root exists; the run's marker is not made yet
    marker_released, // the run has let go of its marker
};
using staging_seam = std::function<void(staging_moment)>;

class run_staging {
public:
    // Creates the root when it is missing (its parent must exist; again when another run's end
    // removes it before this run's marker is in it), the run's marker and folder, and then
    // removes what ended runs left there.
    explicit run_staging(std::wstring root, staging_seam seam = {});
    // Removes the folder with everything in it (a link in it as a link, never what it points
    // to) and the unfinished zip, then the marker, which goes as it is let go, then the root
    // when it is empty.
    ~run_staging();
    run_staging(const run_staging&) = delete;
    run_staging& operator=(const run_staging&) = delete;

    bool ready() const noexcept { return error_ == 0; }
    // 0 when ready; else the Win32 code of the failed step (nothing is left behind).
    DWORD error() const noexcept { return error_; }
    const std::wstring& folder() const noexcept { return folder_; }
    // Where the run writes its zip until it is whole: beside its folder, owned by its marker
    // like the folder ("<folder>.partial"), and removed with it, by the run or by a later run's
    // clean-up once the run has ended.
    std::wstring unfinished_zip() const;

private:
    std::wstring root_;
    std::wstring folder_;
    win::unique_handle marker_;
    DWORD error_ = 0;
    staging_seam seam_;
};

} // namespace zel::app
