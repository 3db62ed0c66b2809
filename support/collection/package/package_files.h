// package_files.h: how the collection engine adds a file to the package being made, and
// unpacks the tools it carries.
//
// The package and its zip belong to the application, a higher layer; it installs its adder once
// and every action and job of the engine packs through add_file_to_package. Tests install an
// adder of their own.
//
// A file of another program is packed only as the door into such files lets it through
// (foreign_file.h): the caller names the folder the file's path is given by (the product's log
// folder, the folder a script item collects from), and a file that does not lie within it by its
// final path, or that is a link, is left out with one line in the log. The files the package's
// own work writes go through add_own_file_to_package (package_own_files.h) instead.
//
//   zel::support_fwk::set_package_file_adder(&zel::app::add_file_to_package);
//   zel::support_fwk::set_package_temp_folder(temp_folder);
//   const uint32_t result = zel::support_fwk::add_file_to_package(L"hosts", path, L"System\\", true, etc_folder);
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel::support_fwk {

// name: file name inside the archive folder; archive_folder: "Folder\" or null for the root;
// copy_first: pack a private copy, so files that other programs hold open pack from a stable
// state; source_folder: the folder the file's path is given by, which the door judges the file
// against, or null for a file the package's own work wrote. Returns 0 when the file is in the
// package (or its archive name was taken already), else a Win32 or zip code (the door's refusal
// codes for a file left out as a link: foreign_file.h).
using package_file_adder = uint32_t (*)(const wchar_t* name, const wchar_t* source_path,
                                        const wchar_t* archive_folder, bool copy_first,
                                        const wchar_t* source_folder);

// Installs the adder (null removes it) and removes the batch adder. Callable from any thread.
void set_package_file_adder(package_file_adder adder) noexcept;

// The installed adder's result for another program's file; 21 (ERROR_NOT_READY) while no adder
// is installed.
uint32_t add_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                             bool copy_first, const std::wstring& source_folder);

// One file of a batch, as add_file_to_package takes it (an empty archive folder is the root).
struct package_file_request {
    package_file_request(std::wstring name, std::wstring source_path, std::wstring archive_folder, bool copy_first,
                         std::wstring source_folder)
        : name(std::move(name)), source_path(std::move(source_path)), archive_folder(std::move(archive_folder)),
          copy_first(copy_first), source_folder(std::move(source_folder)) {}

    std::wstring name;
    std::wstring source_path;
    std::wstring archive_folder;
    bool copy_first = true;
    // The folder the file was collected from, as its item names it. A file with a second name
    // is packed, once, when every name lies within it.
    std::wstring source_folder;
};

namespace detail {

// The installed adder for a file the package's own work wrote (no folder to judge it by); only
// add_own_file_to_package calls it.
uint32_t add_tool_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                                  bool copy_first);

} // namespace detail

// Adds the files in their order and returns each one's result, as add_file_to_package would.
using package_batch_adder = std::vector<uint32_t> (*)(const std::vector<package_file_request>& files);

// Installs the batch adder (null removes it); installing a single-file adder removes it too.
void set_package_batch_adder(package_batch_adder adder) noexcept;

// The installed batch adder's results (the application's copies and compresses the files side
// by side); without one, each file goes through add_file_to_package, one after the other.
std::vector<uint32_t> add_files_to_package(const std::vector<package_file_request>& files);

// The open package's temporary folder, where jobs write the files they pack; the application
// sets it when it opens a package. Empty until then.
void set_package_temp_folder(const std::wstring& folder);
std::wstring package_temp_folder();

// The tools the script runs travel packed among the program's resources; the application
// installs the unpacker (the packer is one of its modules).
using tool_unpacker = std::vector<uint8_t> (*)(const void* packed, size_t size);

void set_tool_unpacker(tool_unpacker unpacker) noexcept;

// The installed unpacker's bytes; zel::exceptions::error 120 while none is installed.
std::vector<uint8_t> unpack_tool(const void* packed, size_t size);

} // namespace zel::support_fwk
