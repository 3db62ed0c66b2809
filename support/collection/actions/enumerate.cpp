// enumerate.cpp: the enumerate action (see enumerate.h).
#include "support/collection/actions/enumerate.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/fs_redirection.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/registry/registry.h"
#include "framework/core/system/os_version.h"
#include "framework/core/text/nocase.h"
#include "framework/core/text/string_split.h"
#include "support/collection/child_output.h"
#include "support/collection/health/file_listings.h"
#include "support/collection/health/health_report.h"
#include "support/collection/package/package_own_files.h"
#include "support/collection/script/script_environment.h"

namespace zel::support_fwk::ReportGatherer {

namespace {

// Packs either a text listing of a folder's files or the export of a registry key. Both routes
// write to a uniquely named temporary file, hand it to the package and leave its deletion to a
// scope guard. EnumerateRegistry picks the registry views and calls PackRegistryExport once for
// each view that holds the key. That function builds the archive name through export_folder, lets
// run_and_judge drive ExportRegistry, and packs the result just when the verdict is 0.
bool is_x64() {
    // The static is initialised on the first call, so the answer, including the fallback below,
    // holds for the life of the process.
    static const bool x64 = [] {
        try {
            return environment::is_x64_system();
        } catch (const std::exception&) {
            // A failed query counts as not 64-bit: keys are then exported from the default view
            // alone.
            return false;
        }
    }();
    return x64;
}

bool exists_in_view(const RegistryInfo& info, REGSAM view) {
    return registry::value_exists(info.root, info.subkey.c_str(),
                                  info.valueName.empty() ? nullptr : info.valueName.c_str(), view);
}

} // namespace

void EnumerateFiles(const wchar_t* path, const wchar_t* mask) {
    const std::wstring folder = Environment::instance()->expandPath(path).text;
    // "C:\" has 3 characters, so anything shorter than 4 names no folder below a drive's root; it
    // also keeps the substr(3) further down within the text.
    if (folder.size() < 4) {
        return;
    }
    std::vector<std::wstring> masks;
    strings::split(mask != nullptr ? mask : L"", masks, false, true, L'\0', L";");
    // A null mask, or one that splits into nothing, lists every file.
    if (masks.empty()) {
        masks.push_back(L"*");
    }
    std::vector<health::listed_file> listed;
    {
        // Redirection is off just for this block; the temporary file is named and written after
        // the view is restored.
        const files::fs_redirection_auto native_view;
        for (const std::wstring& each : masks) {
            std::optional<std::vector<health::listed_file>> part = health::list_files_with_sha256(folder, each);
            if (!part) {
                return; // the folder leads elsewhere: nothing of it is listed (the door has said so)
            }
            listed.insert(listed.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
        }
    }
    // Each listing stages under a name of its own: several run at once.
    const std::wstring staging = files::make_unique_temp_name(files::get_temp_directory());
    const files::delete_on_exit staging_guard(staging);
    const std::string text = health::render_file_list(listed).str();
    // Drops the drive: "C:\Data\Logs" becomes "Data\Logs\".
    std::wstring archive_folder = folder.substr(3);
    if (!archive_folder.ends_with(L'\\')) {
        archive_folder += L'\\';
    }
    try {
        files::set_file_content(staging, text.data(), text.size());
    } catch (const exceptions::error& failure) {
        // Noted under the name the listing would have had in the archive, before the error goes on
        // to the caller.
        note_own_file_missing((archive_folder + L"filelist.txt").c_str(), static_cast<uint32_t>(failure.code()));
        throw;
    }
    add_own_file_to_package(L"filelist.txt", staging.c_str(), archive_folder.c_str(), true);
}

void EnumerateRegistry(const wchar_t* path) {
    const RegistryInfo info(Environment::instance()->expand(path));
    // Comparing just the first 8 characters, the length of "software", lets a longer key such as
    // "Software\Vendor" qualify.
    const bool both_views = is_x64() && (info.root == HKEY_LOCAL_MACHINE || info.root == HKEY_USERS) &&
                            nocase::compare(info.subkey.c_str(), L"software", -1, -1, 8) == 0;
    if (!both_views) {
        // Checking first keeps an absent key from reaching reg.exe, whose failure would be logged
        // as a failed export.
        if (exists_in_view(info, 0)) {
            PackRegistryExport(info, 0);
        }
        return;
    }
    if (exists_in_view(info, KEY_WOW64_64KEY)) {
        PackRegistryExport(info, KEY_WOW64_64KEY);
    }
    if (exists_in_view(info, KEY_WOW64_32KEY)) {
        PackRegistryExport(info, KEY_WOW64_32KEY);
    }
}

std::wstring export_folder(HKEY root, const std::wstring& subkey, REGSAM view) {
    const wchar_t* root_name = RegistryInfo::longName(root);
    if (root_name == nullptr) {
        throw exceptions::error("keyPath");
    }
    std::wstring folder = L"Registry\\" + files::get_parent_directory(std::wstring(root_name) + L"\\" + subkey) + L"\\";
    // The 32-bit export goes under a folder of its own, inserted at the third separator: for
    // "Software\Vendor\App" below HKEY_LOCAL_MACHINE,
    // "Registry\HKEY_LOCAL_MACHINE\Software\Vendor\" becomes
    // "Registry\HKEY_LOCAL_MACHINE\Software\Wow6432Node\Vendor\". A path with fewer than three
    // separators stays unchanged.
    if (view == KEY_WOW64_32KEY) {
        size_t at = 0;
        for (int i = 0; i < 3 && at != std::wstring::npos; ++i) {
            at = folder.find(L'\\', at + 1);
        }
        if (at != std::wstring::npos) {
            folder.insert(at, L"\\Wow6432Node");
        }
    }
    return folder;
}

void PackRegistryExport(const RegistryInfo& info, REGSAM view) {
    const std::wstring out = files::make_unique_temp_name(files::get_temp_directory());
    const files::delete_on_exit out_guard(out);
    const std::wstring name = files::get_file_name(info.subkey) + L".reg";
    const std::wstring folder = export_folder(info.root, info.subkey, view);
    // A failed reg.exe or a cut export is logged and packs nothing; the other view goes on.
    const child_output output{folder + name, out, output_format::registry_export, {info.root, info.subkey, view},
                              health::get_tool_time_limit()};
    // run_and_judge supplies the time limit for a run, so the callback takes it as a parameter
    // rather than reading the configured one itself.
    if (run_and_judge(output, [&](DWORD limit_ms) {
            return ExportRegistry(info.root, info.subkey, view, out, limit_ms);
        }) != 0) {
        return;
    }
    // reg.exe's file is packed as it stands, read in pieces like every collected file: an export
    // can outgrow this process's memory.
    add_own_file_to_package(name.c_str(), out.c_str(), folder.c_str(), true);
}

DWORD ExportRegistry(HKEY root, const std::wstring& subkey, REGSAM view, const std::wstring& out, DWORD limit_ms) {
    const wchar_t* root_name = RegistryInfo::shortName(root);
    if (root_name == nullptr) {
        throw exceptions::error("ReportGatherer::ExportRegistry switch (key)");
    }
    // The quotes keep key names and paths with spaces in one argument. With /y reg.exe overwrites
    // an existing file instead of asking, a question that would hold the run until its time limit.
    std::wstring arguments = L"EXPORT \"" + std::wstring(root_name) + L"\\" + subkey + L"\" \"" + out + L"\" /y";
    // View 0 adds no switch and leaves reg.exe on its default view.
    if (view == KEY_WOW64_64KEY) {
        arguments += L" /reg:64";
    } else if (view == KEY_WOW64_32KEY) {
        arguments += L" /reg:32";
    }
    return health::run_and_wait(L"%SystemRoot%\\System32\\reg.exe", arguments, false, limit_ms);
}

} // namespace zel::support_fwk::ReportGatherer
