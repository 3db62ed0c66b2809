// enumerate.h: the enumerate action: a listing of a folder's files ("filelist.txt") or an export
// of a registry key (".reg", written by the system's reg.exe), packed without the contents.
//
// Files are listed with WOW64 redirection off and digests for executables, drivers and
// manifests; a sub-folder that cannot be read is skipped and logged. Keys under "software" of
// HKLM and HKU on a 64-bit system are exported from both registry views (the 32-bit one under
// "Wow6432Node"), every other key from the default view.
//
//   zel::support_fwk::ReportGatherer::EnumerateFiles(L"%ZelProgramDirectoryRoot%", nullptr);
//   zel::support_fwk::ReportGatherer::EnumerateRegistry(L"HKEY_LOCAL_MACHINE\\%ZelCompanyRegistrySubkey%");
#pragma once
#include "support/collection/script/registry_info.h"

#include <string>

#include <windows.h>

namespace zel::support_fwk::ReportGatherer {

// Throws the expansion's and the listing's zel::exceptions::error (a folder that cannot be read).
void EnumerateFiles(const wchar_t* path, const wchar_t* mask);

// Throws the expansion's and RegistryInfo's errors; a key in no view packs nothing.
void EnumerateRegistry(const wchar_t* path);

// Exports one view (0, KEY_WOW64_64KEY, KEY_WOW64_32KEY) of the key and packs it when reg.exe
// succeeded and the export is whole; otherwise it is judged as child_output.h says (logged with
// its archive name, and the package marked where it must be) and nothing is packed.
void PackRegistryExport(const RegistryInfo& info, REGSAM view);

// Lets reg.exe write the key's ".reg" export in the view into out within limit_ms; returns
// reg.exe's exit code (health::run_and_wait).
DWORD ExportRegistry(HKEY root, const std::wstring& subkey, REGSAM view, const std::wstring& out, DWORD limit_ms);

// The archive folder and name of a key's export in a view.
std::wstring export_folder(HKEY root, const std::wstring& subkey, REGSAM view);

} // namespace zel::support_fwk::ReportGatherer
