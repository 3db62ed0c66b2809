// package_own_files.h: the files the package's own work writes for it.
//
// A package holds what the machine has: a collected file that is missing or locked is skipped
// with a log line and the package goes on. The files the tool writes to be packed (the report
// tree, the health reports, the registry exports and listings, a tool's output, the UI resource
// list, the micro-update list, the tool's own log) are another matter: when one of them cannot
// be added, whatever the code (another program removed it from the staging folder, a scanner
// holds it, the disk is full), the package lacks it and must be neither kept nor sent. add_own_file_to_package notes
// that for the package and names the file in "support.log"; the application asks when it closes
// the package, and clears the mark when it opens the next one.
//
//   if (zel::support_fwk::add_own_file_to_package(L"xmltree.xml", path, nullptr, true) != 0) return;
//   if (zel::support_fwk::package_lacks_own_file()) { /* delete the package: it is not whole */ }
#pragma once
#include <cstdint>

namespace zel::support_fwk {

// Adds a file the package's own work wrote (package_files.h: no folder judges it); a result other
// than 0 is noted for the package and logged with the file's archive name. Callable from any
// thread.
uint32_t add_own_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                                 bool copy_first);

// Notes that one of the package's own files is missing from it (code: why), with a log line
// naming it; for a file the caller could not even make whole.
void note_own_file_missing(const wchar_t* archive_name, uint32_t code) noexcept;

// True once one of the current package's own files could not be added.
bool package_lacks_own_file() noexcept;

// A new package starts without the mark of the last one.
void clear_package_lacks_own_file() noexcept;

} // namespace zel::support_fwk
