// collected_folder.h: the folder a copy item collects from, in the form the package compares the
// final paths of its files with.
//
// The folder counts as the item names it: a link in its place or above it (the product's log
// folder, the company folder under ProgramData) leads elsewhere, and what lies there is not the
// folder's own. Only the system's own folders that users cannot change (the Windows folder,
// ProgramData, the Program Files folders) count where the system puts them: an administrator may
// have moved one to another disk and left a link in its place.
//
//   const std::wstring folder = zel::support_fwk::collected_folder_path(L"C:\\ProgramData\\Velmora\\log");
//   // "D:\ProgramData\Velmora\log" when C:\ProgramData is a link to D:\ProgramData
#pragma once
#include <string>
#include <vector>

namespace zel::support_fwk {

// The folder's comparable form (files::comparable_folder_path), with the system folder it lies
// in, if any, replaced by that folder's final path.
std::wstring collected_folder_path(const std::wstring& folder);

namespace detail {

// The same with the given system folders (any form).
std::wstring collected_folder_path(const std::wstring& folder, const std::vector<std::wstring>& system_folders);

} // namespace detail

} // namespace zel::support_fwk
