// startup_folders.h: the custom job "autorunsCheck", the programs in the start-menu startup
// folders of all users and of the current user.
//
// Each folder that can be listed (an empty one too) becomes a folder titled by its path; each
// file in it a leaf titled by its name, valued "Link" when the entry is a reparse point
// (a symbolic link). Sub-folders give no leaf; folders that do not exist are left out, and so is a
// folder that leads elsewhere (listed through the door, foreign_folder.h, which says so).
//
//   zel::support_fwk::autorunsCheck(item_folder);
#pragma once
#include "support/collection/report/report_node.h"

#include "framework/core/files/directory_listing.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zel::support_fwk {

// The listed folders in the order they were tried, each with its files in listing order.
using StartupFolders = std::vector<std::pair<std::wstring, std::vector<files::directory_entry>>>;

// The startup folders to try: all users', the current user's, and the old default user's
// (the last two only when %USERPROFILE% expands).
std::vector<std::wstring> startup_folder_paths();

// A folder's files, not recursive and without sub-folders; throws zel::exceptions::error when
// the folder cannot be listed. Tests play listings through it.
using startup_lister = std::function<std::vector<files::directory_entry>(const std::wstring& folder)>;
std::vector<files::directory_entry> list_startup_folder(const std::wstring& folder);

// Lists each folder; a folder that cannot be listed is left out.
StartupFolders listStartupFolders(const std::vector<std::wstring>& folders, const startup_lister& lister);

// Adds "Start menu startup" with the folders to the parent; 0, or 8 when that folder cannot be
// allocated (a null parent adds nothing and gives 0).
int autorunsCheck(cNode* parent);
int autorunsCheck(cNode* parent, const StartupFolders& folders);

} // namespace zel::support_fwk
