// copy_files.h: the copyFile action: existing files of the computer into the package.
//
// from names a file, a folder with a mask list ("a;b"), or a pattern with wildcards in its
// folder part ("C:\Backups\*\export.dce", at any depth). Files are listed with WOW64
// redirection off, so 64-bit system folders are the real ones; an exclude pattern drops whole
// paths; newestCount keeps only the newest files. Each file is packed from a private copy under
// its folder path without the drive ("C:\Temp\a.txt" as "Temp\a.txt"), all of them in one batch
// (add_files_to_package), in the listing's order, each with the folder as the item names it: the
// package leaves out what does not lie within that folder (a link in its place or above it). In
// describe mode the full paths are listed instead. A '*' or '?' that a variable's value brings into from is a
// character of a name, not a pattern; as no file's name holds one, such a from selects nothing.
//
//   zel::support_fwk::Files::copyFiles({.from = L"%DataFolder%\\log\\*.log"}, nullptr);
#pragma once
#include "support/collection/script/collection_actions.h"
#include "support/collection/script/description_list.h"

#include <string>

namespace zel::support_fwk::Files {

// Throws the expansion's zel::exceptions::error for a placeholder it cannot replace; missing or
// unreadable folders select nothing.
void copyFiles(const copy_request& request, description_list* descriptions);

// The archive folder of a file: its folder without the drive and with a trailing '\', or "\"
// for a file in a drive's root or on a path without a drive.
std::wstring archive_folder_of(const std::wstring& path);

} // namespace zel::support_fwk::Files
