// package_files.h: how the collection engine adds a file to the package being made, and
// unpacks the tools it carries.
//
// The package and its zip belong to the application, a higher layer; it installs its adder once
// and every action and job of the engine packs through add_file_to_package. Tests install an
// adder of their own.
//
//   zel::support_fwk::set_package_file_adder(&zel::app::add_file_to_package);
//   zel::support_fwk::set_package_temp_folder(temp_folder);
//   const uint32_t result = zel::support_fwk::add_file_to_package(L"hosts", path, L"System\\", true);
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::support_fwk {

// name: file name inside the archive folder; archive_folder: "Folder\" or null for the root;
// copy_first: pack a private copy, so files that other programs hold open pack from a stable
// state. Returns 0 when the file is in the package (or its archive name was taken already), else
// a Win32 or zip code.
using package_file_adder = uint32_t (*)(const wchar_t* name, const wchar_t* source_path,
                                        const wchar_t* archive_folder, bool copy_first);

// Installs the adder (null removes it) and removes the batch adder. Callable from any thread.
void set_package_file_adder(package_file_adder adder) noexcept;

// The installed adder's result; 21 (ERROR_NOT_READY) while no adder is installed.
uint32_t add_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                             bool copy_first);

// One file of a batch, as add_file_to_package takes it (an empty archive folder is the root).
struct package_file_request {
    std::wstring name;
    std::wstring source_path;
    std::wstring archive_folder;
    bool copy_first = true;
    // The folder the file was collected from, as its item names it (comparable_folder_path of
    // handle_paths.h); empty for a file packed on its own. A file that does not lie within it by
    // its final path (the folder or one above it is a link) is left out, and a file with a second
    // name is packed, once, when every name lies within it. Only the installed batch adder
    // judges it.
    std::wstring collected_folder;
};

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
