#include "app/generation/package_generation.h"
#include "app/generation/package_state.h"

#include "support/collection/log/support_log.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/package/package_files.h"
#include "support/collection/package/package_own_files.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directory_listing.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/file_mapping.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/string_conversion.h"
#include "framework/hashing/digests/sha1.h"

#include <exception>
#include <string>
#include <shlobj.h>
#include <windows.h>

namespace zel::app {

namespace {

constexpr const char* hash_failed = "Computing hash failed.";

// The SHA-1 of the whole content of the file as the door opened it, in lower-case hexadecimal,
// or why it has none.
std::string file_hash_text(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return hash_failed;
    }
    try {
        files::file_mapping mapping;
        mapping.open_handle(file, true);
        const files::MappedView& view = mapping.view();
        if (!view.mapped() || view.base() == nullptr || view.size() == 0) {
            return hash_failed;
        }
        crypto::sha1 context;
        crypto::sha1::init(&context);
        crypto::sha1::update(&context, view.base(), view.size());
        uint8_t digest[crypto::sha1::digest_size];
        crypto::sha1::final(digest, &context);
        return bytes_to_hex(digest, sizeof(digest));
    } catch (const std::exception&) {
        return hash_failed;
    }
}

void add_hash_line(std::string& list, const std::wstring& path, HANDLE file) {
    list += to_narrow(std::wstring_view(path)) + " - " + file_hash_text(file) + "\r\n";
}

// The lines of UiResources.txt: every file below the program folder's "resources" and
// "gui_resources", then libcef.dll and Paneview.dll, each read through the door: a folder or a
// file that leads elsewhere is not read (the door says so), and such a file has no digest.
std::string resource_list(const std::wstring& program_folder) {
    std::string list;
    for (const wchar_t* folder : {L"resources", L"gui_resources"}) {
        try {
            const files::foreign_folder listed =
                files::open_foreign_folder(program_folder + L"\\" + folder, files::foreign_use::list);
            files::for_each_directory_entry(listed, L"*", true, true, [&](files::directory_entry&& entry, HANDLE file) {
                add_hash_line(list, entry.path, file);
            });
        } catch (const std::exception&) {
            // A folder that cannot be listed has no lines.
        }
    }
    for (const wchar_t* file : {L"libcef.dll", L"Paneview.dll"}) {
        const std::wstring path = program_folder + L"\\" + file;
        const files::foreign_file opened = files::open_foreign_file(path, program_folder, files::foreign_use::list);
        add_hash_line(list, path, opened.file ? opened.file.get() : INVALID_HANDLE_VALUE);
    }
    return list;
}

// Writes the list; false when it could not be written whole, which is logged with its reason and
// fails the package: the package is to hold it.
bool write_resource_list(const std::wstring& path, const std::string& list) {
    try {
        files::set_file_content(path, list.data(), list.size());
        return true;
    } catch (const exceptions::error& failure) {
        DeleteFileW(path.c_str());
        support_fwk::note_package_write_failure(static_cast<uint32_t>(failure.code()));
        support_log("UiResources.txt was not written (error %d): %s", failure.code(), failure.what());
        support_fwk::note_own_file_missing(L"Resources\\UiResources.txt", static_cast<uint32_t>(failure.code()));
        return false;
    }
}

std::wstring roaming_application_data() {
    try {
        return files::get_shell_folder_path(CSIDL_APPDATA);
    } catch (const std::exception&) {
        return {};
    }
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

uint32_t generate_ui_resources() {
    const PackageState& state = package_state();
    const std::wstring list_path = state.temp_folder + L"\\UiResources.txt";
    std::string list;
    // Without the product's folder the relative names would hash whatever lies in the current
    // folder, which has nothing to do with the product.
    if (state.program_folder.empty()) {
        support_log("The product's program folder is unknown: no UI resources are listed");
    } else {
        list = resource_list(state.program_folder);
    }
    const bool list_written = write_resource_list(list_path, list);
    if (!state.native_program_folder.empty()) {
        // Each judged against the product's folder its path is given by.
        const std::wstring& program = state.native_program_folder;
        support_fwk::add_file_to_package(L"updatefile.json", (program + L"\\resources\\updatefile.json").c_str(),
                                         L"Resources\\", true, program);
        const std::wstring gui_ini = program + L"\\gui_resources\\resources.ini";
        if (is_file(gui_ini)) {
            support_fwk::add_file_to_package(L"resources.ini", gui_ini.c_str(), L"gui_resources\\", true, program);
        }
    }
    const std::wstring roaming = roaming_application_data();
    if (!roaming.empty()) {
        const std::wstring product_folder = roaming + L"\\Velmora Software";
        support_fwk::add_file_to_package(L"cef_log.txt", (product_folder + L"\\Velmora\\log\\cef_log.txt").c_str(),
                                         L"Resources\\", true, product_folder);
    }
    if (list_written) {
        support_fwk::add_own_file_to_package(L"UiResources.txt", list_path.c_str(), L"Resources\\", true);
        DeleteFileW(list_path.c_str());
    }
    return 0;
}

} // namespace zel::app
