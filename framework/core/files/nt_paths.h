// nt_paths.h: turning kernel (NT) paths into paths that Win32 functions open.
//
// The system names files by device paths (\Device\HarddiskVolume1\windows\win.ini) in places
// such as mapped-file names and final paths with VOLUME_NAME_NT. These functions map them back
// to drive-letter or UNC paths through the volume list.
//
//   zel::files::nt_path_to_dos_path(L"\\Device\\HarddiskVolume1\\windows\\win.ini");  // C:\windows\win.ini
//   zel::files::nt_path_to_dos_path(L"\\Device\\Mup\\server\\share\\f.txt");         // \\server\share\f.txt
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace zel::files {

// The first rule that applies: the redirector prefixes "\Device\LanmanRedirector\" and
// "\Device\Mup\" become "\\"; "\SystemRoot\" becomes the Windows folder and "\"; the object
// manager's "\??\" prefix gives the path it stands for ("\??\C:\x" -> C:\x, "\??\UNC\s\x" ->
// \\s\x, anything else -> "\\?\" and the rest); otherwise the volume whose device begins the
// path is replaced by its first mount point. A path on a device that has no volume comes back as
// "\\.\GLOBALROOT" followed by the NT path. Prefixes are matched without regard to case. An empty
// path throws zel::exceptions::error 87; other failures of the volume walk propagate.
std::wstring nt_path_to_dos_path(const std::wstring& nt_path);

// The same path on its volume GUID path ("\\?\Volume{GUID}\" and the rest). Throws
// zel::exceptions::error "Unable to enumerate volumes!" (last error) when the walk cannot start,
// and "Unable to convert NT path '<path>' to a volume GUID path!" with code 3 when no volume
// matches (or the walk's failure code).
std::wstring nt_path_to_volume_guid_path(const std::wstring& nt_path);

// The volume GUID path moved below the volume's first mount point (\\?\Volume{GUID}\x -> C:\x);
// unchanged when the volume has no mount point. Throws zel::exceptions::error "Unable to retrieve
// volume paths for volume '<root>'!" with the last error.
std::wstring volume_guid_path_to_mount_point(const std::wstring& volume_path);

namespace detail {

// The prefix rules alone: the rewritten path, or nothing when the volume walk must decide.
// windows_folder is asked only for "\SystemRoot\" paths.
std::optional<std::wstring> rewrite_nt_prefix(const std::wstring& nt_path,
                                              const std::function<std::wstring()>& windows_folder);

} // namespace detail

} // namespace zel::files
