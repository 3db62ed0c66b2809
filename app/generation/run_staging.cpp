// run_staging.cpp: a run's own staging folder and its ownership marker (see run_staging.h).
#include "app/generation/run_staging.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/directory_walk.h"
#include "framework/core/files/handle_paths.h"
#include "support/collection/log/support_log.h"

#include <string_view>
#include <vector>

namespace zel::app {

namespace {

constexpr std::wstring_view marker_suffix = L".lock";
// Each attempt follows a taken name or a root that another run's end removed, or is removing,
// meanwhile.
constexpr int max_marker_attempts = 16;
// A deletion that is still pending ends only as its last handle is closed.
constexpr DWORD pending_deletion_pause_ms = 10;
// The zip a run writes until it is whole, beside its folder (a file held open there would keep
// the folder from going while the run still writes it).
constexpr std::wstring_view unfinished_zip_suffix = L".partial";

// The marker that owns an entry of the root: the folder's, or the one of the folder whose
// unfinished zip it is.
std::wstring owner_marker_of(const std::wstring& entry);

std::wstring marker_of(const std::wstring& folder) {
    return folder + std::wstring(marker_suffix);
}

std::wstring owner_marker_of(const std::wstring& entry) {
    if (std::wstring_view(entry).ends_with(unfinished_zip_suffix)) {
        return marker_of(entry.substr(0, entry.size() - unfinished_zip_suffix.size()));
    }
    return marker_of(entry);
}

std::wstring run_name() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    wchar_t name[64] = {};
    _snwprintf(name, 63, L"run-%lu-%08lX%08lX", GetCurrentProcessId(), now.dwHighDateTime, now.dwLowDateTime);
    return name;
}

// A link, to a folder or to a file, that cannot be removed as a link (Wine never removes a Unix
// link so): it stays, and what it points to is never touched.
void log_link_left(const std::wstring& link, DWORD error) {
    support_log("Left the link \"%S\" in the staging folder and what it points to alone: it cannot be removed as a "
                "link (error %lu)",
                link.c_str(), error);
}

// Removes what an ended run (or an earlier version of the tool) left in the root, and says so in
// the log. A link, to a folder or to a file, is removed as a link, never followed: whoever put it
// there may point it at anything.
void remove_left_behind(const std::wstring& entry) {
    const DWORD attributes = GetFileAttributesW(entry.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (files::is_directory_link(entry)) {
        if (files::remove_directory_link(entry)) {
            support_log("Removed the link \"%S\" from the staging folder; what it points to was left alone",
                        entry.c_str());
        } else {
            log_link_left(entry, GetLastError());
        }
        return;
    }
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? files::remove_directory_tree(entry, log_link_left)
                             : files::delete_file_itself(entry);
    if (removed) {
        support_log("Removed \"%S\", left by an earlier run", entry.c_str());
    } else if (GetLastError() == ERROR_NOT_A_REPARSE_POINT && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        log_link_left(entry, ERROR_NOT_A_REPARSE_POINT);
    } else {
        support_log("Could not remove all of \"%S\", left by an earlier run", entry.c_str());
    }
}

// Removes the folder and unfinished zip of a marker no running instance holds; a held marker (or one
// another instance is cleaning up) does not open. A link named like a marker is deleted as the
// link (Windows opens it as itself), or left, with its target, where it opens as the file it
// points to (a Unix link under Wine): nothing is read from it or deleted through it.
void remove_if_unowned(const std::wstring& marker) {
    const win::unique_handle claimed(CreateFileW(marker.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!claimed) {
        return;
    }
    if (!files::handle_names_path(claimed.get(), marker)) {
        log_link_left(marker, ERROR_NOT_A_REPARSE_POINT);
        return;
    }
    // Only what the marker's own name owns goes: a file under a package's name is whole (only a
    // whole zip takes the name) whenever its run ended, and is never removed here.
    const std::wstring folder = marker.substr(0, marker.size() - marker_suffix.size());
    remove_left_behind(folder);
    if (GetFileAttributesW((folder + std::wstring(unfinished_zip_suffix)).c_str()) != INVALID_FILE_ATTRIBUTES) {
        remove_left_behind(folder + std::wstring(unfinished_zip_suffix));
    }
    // The marker goes as it is let go, after its folder, as its owner would have done it.
    files::delete_on_close(claimed.get());
}

// The root is the tool's own folder. A link put in its place would have the run stage, clean up
// and finally remove the root wherever the link points, so it is removed as a link; false when it
// cannot be (Wine never removes a Unix link as a link), and then nothing is staged there.
bool remove_linked_root(const std::wstring& root) {
    if (files::remove_directory_link(root)) {
        support_log("Removed the link \"%S\" in place of the staging folder; what it points to was left alone",
                    root.c_str());
        return true;
    }
    support_log("The staging folder \"%S\" is a link that cannot be removed as a link (error %lu): nothing is "
                "staged there, and what it points to is left alone",
                root.c_str(), GetLastError());
    return false;
}

} // namespace

namespace detail {

bool another_attempt_may_succeed(staging_step step, DWORD error) {
    // NTFS answers 5 for the name of a folder whose deletion by another run's end is pending, and
    // for a name made in it.
    if (error == ERROR_ACCESS_DENIED) {
        return true;
    }
    // Wine says 2 when the root goes while the marker's name is being made, 3 when it was gone
    // before; a taken name is drawn again.
    return step == staging_step::marker &&
           (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_FILE_EXISTS);
}

} // namespace detail

void remove_unowned_staging(const std::wstring& root) {
    // Listing a link would list, and clean up, whatever it points to.
    if (files::is_directory_link(root)) {
        support_log("The staging folder \"%S\" is a link: nothing in it is cleaned up", root.c_str());
        return;
    }
    const std::vector<std::wstring> entries = files::list_directory(root, L"*", false, false);
    for (const std::wstring& entry : entries) {
        if (std::wstring_view(entry).ends_with(marker_suffix)) {
            remove_if_unowned(entry);
        }
    }
    // What is left without a marker belongs to no run: an owner makes its marker before its
    // folder and removes the folder before the marker.
    for (const std::wstring& entry : entries) {
        if (!std::wstring_view(entry).ends_with(marker_suffix) &&
            GetFileAttributesW(owner_marker_of(entry).c_str()) == INVALID_FILE_ATTRIBUTES) {
            remove_left_behind(entry);
        }
    }
}

void abandon_run_staging(const std::wstring& folder) noexcept {
    files::remove_directory_tree(folder, log_link_left);
    files::delete_file_itself(marker_of(folder));
}

run_staging::run_staging(std::wstring root, staging_seam seam)
    : root_(std::move(root)), seam_(std::move(seam)) {
    DWORD failure = ERROR_SUCCESS;
    for (int attempt = 0; attempt < max_marker_attempts && !marker_; ++attempt) {
        if (failure == ERROR_ACCESS_DENIED) {
            Sleep(pending_deletion_pause_ms);
        }
        // Another run's end removes the root whenever it finds it empty, as it is until this
        // run's marker is in it: the root is made again then.
        if (!CreateDirectoryW(root_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            failure = GetLastError();
            if (detail::another_attempt_may_succeed(detail::staging_step::root, failure)) {
                continue;
            }
            error_ = failure;
            return;
        }
        if (files::is_directory_link(root_)) {
            if (!remove_linked_root(root_)) {
                error_ = ERROR_DIRECTORY;
                return;
            }
            continue; // the root is made anew, as a folder of its own
        }
        if (seam_) {
            seam_(staging_moment::root_ready);
        }
        // A name that is taken (two runs in one clock tick of one process) is drawn again.
        folder_ = root_ + L"\\" + run_name() + (attempt == 0 ? L"" : L"-" + std::to_wstring(attempt));
        // Shared for deletion only, so that the run's end can come from another thread of its
        // process (the session ends): another run's claim on a marker shares nothing, so it never
        // opens one that is held.
        marker_.reset(CreateFileW(marker_of(folder_).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!marker_) {
            failure = GetLastError();
            if (!detail::another_attempt_may_succeed(detail::staging_step::marker, failure)) {
                break;
            }
        }
    }
    if (!marker_) {
        error_ = failure;
        folder_.clear();
        return;
    }
    if (!CreateDirectoryW(folder_.c_str(), nullptr)) {
        error_ = GetLastError();
        marker_.reset();
        files::delete_file_itself(marker_of(folder_));
        folder_.clear();
        return;
    }
    // Only now, with this run's marker holding the root, can nothing remove it under the walk.
    remove_unowned_staging(root_);
}

std::wstring run_staging::unfinished_zip() const {
    return folder_ + std::wstring(unfinished_zip_suffix);
}

run_staging::~run_staging() {
    if (!ready()) {
        return;
    }
    files::remove_directory_tree(folder_, log_link_left);
    if (GetFileAttributesW(unfinished_zip().c_str()) != INVALID_FILE_ATTRIBUTES) {
        files::delete_file_itself(unfinished_zip());
    }
    // The marker is set to go as it is let go; deleting it by name afterwards covers a file
    // system that refused the disposition.
    files::delete_on_close(marker_.get());
    marker_.reset();
    if (seam_) {
        seam_(staging_moment::marker_released);
    }
    files::delete_file_itself(marker_of(folder_));
    // Another run's marker or folder keeps the root. One put in place of it as a link is never
    // removed through the link (Wine would remove an empty folder it points to).
    if (!files::is_directory_link(root_)) {
        RemoveDirectoryW(root_.c_str());
    }
}

} // namespace zel::app
