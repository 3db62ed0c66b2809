// foreign_file.h: the one way into a file that is not the tool's own (the product's settings,
// logs and dumps, the installer's record, a system file), to read it, pack it or write it.
//
// The caller names the file and the folder its owner's path names for it (the product's data
// folder, its setup folder, the folder a script item collects from). The file is opened as
// itself (file_itself.h: never through a link at its name, a second name only where every name
// lies within the folder) and judged by its final path against the folder: the folder counts as
// the path names it, except the system's own folders that an administrator may move, which count
// where the system puts them (system_folders.h). A link at the folder or at any level above it
// leads elsewhere, and what lies there may be anyone's.
//
// A write, or the creation of a missing file, goes further: every folder level between the system
// folder the file lies in (or the drive's root) and the file is opened as itself, and a link at
// any of them refuses the write, before anything is created there. The levels stay open, sharing
// no deletion, until the file is in place, so none of them can be swapped for a link meanwhile. A
// file with a second name is not written (the other name would keep the old bytes).
//
// What the door refuses is left alone, and the refusal is said once, by the door, in one line to
// the reporter that the tool's log installs (support_log.h); the caller gets the refusal's code
// (refused_as_link, ERROR_TOO_MANY_LINKS) and has nothing more to say. The line names only what
// the product's own path names and that a link leads elsewhere: never where it leads, nor what
// lies there. A drive letter that stands for a folder (SUBST; a drive of Wine's dosdevices) is
// named as that, not as a link.
//
// Every path and folder the door is given is taken in its plain form first (plain_path,
// path_text.h): forward slashes, a "\\?\" or "\\.\" prefix or a trailing separator name the same
// file or folder, and are refused for nothing but what they name. Folders are listed through the
// door too (foreign_folder.h).
//
//   const zel::files::foreign_file settings =
//       zel::files::open_foreign_file(data_folder + L"\\velmora5.ini", data_folder, zel::files::foreign_use::read);
//   if (!settings.file) return settings.error; // refused (and said), or missing
//   const zel::files::foreign_bytes ini = zel::files::read_foreign_file(path, data_folder, 64u << 10);
#pragma once
#include "framework/core/files/system_folders.h"
#include "framework/core/files/whole_file.h"
#include "framework/core/handles/handle.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace zel::files {

// What the file is opened for; it decides the words of a refusal's line.
enum class foreign_use { read, pack, write, list };

// The code of a file left alone for a link on its way (ERROR_REPARSE_POINT_ENCOUNTERED, which
// MinGW does not name); a file with a second name outside its folder gets ERROR_TOO_MANY_LINKS.
inline constexpr DWORD refused_as_link = 4395;

bool is_refusal(DWORD code) noexcept;

struct foreign_file {
    win::unique_handle file; // open for reading, shared with every other opener; none on failure
    DWORD error = ERROR_SUCCESS; // a refusal's code, or why the file could not be opened
    bool several_names = false;  // the file has other names, all within the folder
};

// Opens the file for reading through the door.
foreign_file open_foreign_file(const std::wstring& path, const std::wstring& folder, foreign_use use);

// The file's bytes, read through the door, up to a limit (a settings file far larger is damaged,
// and this 32-bit process must not take its size in memory).
struct foreign_bytes {
    DWORD error = ERROR_SUCCESS; // as open_foreign_file's, or the read's
    std::string bytes;
    bool whole = true; // false: the file goes on beyond the limit
};
foreign_bytes read_foreign_file(const std::wstring& path, const std::wstring& folder, std::size_t limit);

// Whether a writer makes the folders on the file's way that are missing (each checked as it is
// made), or fails with ERROR_PATH_NOT_FOUND, as the program that owns them would.
enum class missing_folders { fail, make };

// Writes the file through the door: the levels checked and held, the file itself judged as a read
// is, and the change made to its old bytes put in place whole, in the file's turn
// (rewrite_file_whole, whole_file.h). ERROR_SUCCESS, a refusal's code, the change's error, or the
// failure's code, with the file untouched.
DWORD write_foreign_file(const std::wstring& path, const std::wstring& folder, missing_folders missing,
                         const whole_change& change);
DWORD write_foreign_file(const std::wstring& path, const std::wstring& folder, missing_folders missing,
                         std::string_view content);

// The product's own check that its folder takes a new file: a new file made at the path (never an
// existing one opened), the levels on its way checked and held as for a write, and the file
// deleted again through its own handle.
struct write_probe {
    // 0, ERROR_ALREADY_EXISTS for a file already there (left as it is), a refusal's code, or why
    // the file could not be made.
    DWORD created = ERROR_SUCCESS;
    std::optional<DWORD> deleted; // after a file was made: the deletion's code
};
write_probe probe_foreign_write(const std::wstring& path, const std::wstring& folder);

// Who is told what the door left alone: one line, wide text. Installed once by the layer that
// keeps the tool's log; without one the refusal is only the caller's code.
using foreign_refusal_reporter = void (*)(const std::wstring& line) noexcept;
void set_foreign_refusal_reporter(foreign_refusal_reporter reporter) noexcept;

namespace detail {

// The system folders the door counts where the system puts them (system_folders.h): a test gives
// places of its own (an administrator's move, say); an empty list puts the system's back.
void set_door_system_folder_places(const std::vector<system_folder_place>& places);

} // namespace detail

} // namespace zel::files
