#include "app/generation/package_generation.h"
#include "app/generation/package_state.h"
#include "app/package/package_archive.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/directory_listing.h"
#include "framework/core/files/file_mapping.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/string_conversion.h"
#include "framework/hashing/digests/sha1.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <shlobj.h>
#include <windows.h>

namespace zel::app {

namespace {

// The SHA-1 of the file's whole content in lower-case hexadecimal, or why it has none.
std::string file_hash_text(const std::wstring& path) {
    try {
        files::file_mapping mapping;
        mapping.open(path);
        const files::MappedView& view = mapping.view();
        if (!view.mapped() || view.base() == nullptr || view.size() == 0) {
            return "Computing hash failed.";
        }
        crypto::sha1 context;
        crypto::sha1::init(&context);
        crypto::sha1::update(&context, view.base(), view.size());
        uint8_t digest[crypto::sha1::digest_size];
        crypto::sha1::final(digest, &context);
        return bytes_to_hex(digest, sizeof(digest));
    } catch (const std::exception&) {
        return "Computing hash failed.";
    }
}

void write_hash_line(std::ofstream& list, const std::wstring& path) {
    list << to_narrow(std::wstring_view(path)) << " - " << file_hash_text(path) << "\r\n";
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
    {
        std::ofstream list(std::filesystem::path(list_path), std::ios::binary | std::ios::app);
        // Without the product's folder the relative names would hash whatever lies in the
        // current folder, which has nothing to do with the product.
        if (state.program_folder.empty()) {
            support_log("The product's program folder is unknown: no UI resources are listed");
        } else {
            for (const wchar_t* folder : {L"resources", L"gui_resources"}) {
                try {
                    for (const files::directory_entry& entry :
                         files::list_directory_entries(L"*", true, true, state.program_folder + L"\\" + folder)) {
                        write_hash_line(list, entry.path);
                    }
                } catch (const std::exception&) {
                    // A folder that cannot be listed has no lines.
                }
            }
            for (const wchar_t* file : {L"libcef.dll", L"Paneview.dll"}) {
                write_hash_line(list, state.program_folder + L"\\" + file);
            }
        }
    }
    if (!state.native_program_folder.empty()) {
        add_file_to_package(L"updatefile.json", (state.native_program_folder + L"\\resources\\updatefile.json").c_str(),
                            L"Resources\\", true);
        const std::wstring gui_ini = state.native_program_folder + L"\\gui_resources\\resources.ini";
        if (is_file(gui_ini)) {
            add_file_to_package(L"resources.ini", gui_ini.c_str(), L"gui_resources\\", true);
        }
    }
    const std::wstring roaming = roaming_application_data();
    if (!roaming.empty()) {
        add_file_to_package(L"cef_log.txt", (roaming + L"\\Velmora Software\\Velmora\\log\\cef_log.txt").c_str(),
                            L"Resources\\", true);
    }
    add_file_to_package(L"UiResources.txt", list_path.c_str(), L"Resources\\", true);
    DeleteFileW(list_path.c_str());
    return 0;
}

} // namespace zel::app
