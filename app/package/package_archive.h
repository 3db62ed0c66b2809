// package_archive.h: adding files to the package being made, and finishing it.
//
// Every file of the package passes add_file_to_package, from the package thread and from the
// collection engine's worker threads at once. Archive names are unique per package, compared
// cleaned (zip_name.h) and without regard to case: the first file under a name wins. The same
// file asked for again is skipped quietly; another file under the name (in other letter case,
// from a case-sensitive folder) is skipped with a log line naming both. Different names that the
// zip's length cut makes meet are both packed: the later file is stored under a numbered form of
// the cut name ("~2" before its extension, in the same folder), with a log line; a file whose
// folder leaves no room for another numbered name is skipped with its log line.
// With copy_first the file is packed from a private copy in a unique folder below the package's
// temporary folder, so a file that another program keeps writing is packed as it was. Copied or
// not, a file is judged by what it was (file_change.h): one another program shrinks or writes
// anew while it is read is read again, and one that changes during every read is packed as last
// read with a line in "support.log" naming it as changed while read. A file that
// cannot be packed (missing, a folder, locked, refused by the zip) is skipped with its code in
// "support.log", and the package goes on. A copy, spill or archive write that fails for a full
// disk is also noted for the whole package (package_disk_full.h), which then must not be kept.
//
// close_package finishes the zip, removes every copy and copy folder and forgets the names, so the
// next package in the same process starts empty.
//
//   zel::app::open_package(zel::zip::create_zip(path, nullptr, false), temp_folder);
//   zel::app::add_file_to_package(L"hosts", L"C:\\Windows\\System32\\drivers\\etc\\hosts", L"System\\", true,
//                                 L"C:\\Windows\\System32\\drivers\\etc");
//   zel::app::close_package();
#pragma once
#include "app/zip/zip_source.h"
#include "app/zip/zip_writer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zel::app {

// Called once per package, on the thread whose addition met it, when a write of the zip first
// fails: the package's maker stops its collection there.
using zip_failure_handler = void (*)() noexcept;

// Hands the package's open zip (or null: names are registered, nothing is packed) and its
// temporary folder to the archive operations, and makes them (and the LZMA packer, for the tools
// among the resources) the collection engine's way into the package. Clears the full-disk and
// own-file marks and the zip's failure.
void open_package(zip::ZipHandle* zip, std::wstring temp_folder, zip_failure_handler on_zip_failure = nullptr);

// The system's code of the first write of the package's zip that failed (ERROR_DISK_FULL for a
// full disk, ERROR_SEEK when its place in the file was lost); 0 while none has. From then on the
// zip takes nothing more, and the package cannot be whole. The failure is named in support.log
// ("Win32 error: ... (writing the package's zip: ...)") as it happens, before anything that
// follows from it; later additions are refused without a line of their own.
uint32_t package_zip_failure() noexcept;

// Adds the file at source_path as archive_folder + name ("Folder\" or null for the root).
// Returns 0 when the file was packed or a file asked for the same name already; 87 for a missing name or
// source, or a name of nothing but separators and dot parts; 2 for a source that is missing or a
// folder (its name stays free); 206 when the zip's cut leaves no free name for it in its folder;
// the Win32 code of a failed copy; the zip's result when the zip refused the file. Another
// program's file comes with the folder its path is given by (source_folder), and is opened, to
// copy or to pack, only through the door (foreign_file.h), whose refusal codes it then returns;
// a null source_folder is a file the package's own work wrote. The collection engine's way in
// (support_fwk::add_file_to_package) always names the folder.
uint32_t add_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                             bool copy_first, const wchar_t* source_folder);

// add_file_to_package without a copy, for a file that its caller has opened already (a file that
// others go on writing, shared with them) and names by source_path; a null source is one that
// could not be opened, which the zip refuses.
uint32_t add_open_file_to_package(const wchar_t* name, const std::wstring& source_path,
                                  std::unique_ptr<zip::zip_source> source);

// Files of a batch that may be in flight (copied or compressed, not yet in the zip) per thread
// that prepares them: a thread that finds them all taken waits for the oldest to be appended.
inline constexpr unsigned files_in_flight_per_thread = 2;

// Test seam: called with each file's source path as its addition begins (null removes it), to do
// to the file what another program might at that moment (remove it, hold it without sharing).
// Callable from any thread.
using addition_observer = void (*)(const wchar_t* source_path);
void set_addition_observer_for_test(addition_observer observer) noexcept;

// Test seam: called with a file's source path (on the thread that prepares it) as its
// compression begins, after its copy is made and with no lock held; the same kind of observer.
void set_compression_observer_for_test(addition_observer observer) noexcept;

// Closes the zip (when one is open) and empties the package's names, copies and copy folders.
// Returns the zip's result of closing (zip_result.h; 0 also when no zip was open): anything else
// means the archive was not finished and cannot be read.
uint32_t close_package();

} // namespace zel::app
