// startup_folders.cpp: the start-menu startup folders in the report tree (see startup_folders.h).
#include "support/collection/jobs/startup_folders.h"

#include "support/collection/health/health_report.h"
#include "support/collection/jobs/tree_leaves.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/files/path_text.h"

#include <optional>

namespace zel::support_fwk {

namespace {

// The expanded text, or nothing when a variable is not set.
std::optional<std::wstring> expanded(const wchar_t* text) {
    try {
        return health::expand_environment(text);
    } catch (const exceptions::error&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<std::wstring> startup_folder_paths() {
    std::vector<std::wstring> folders;
    // With the variable set to C:\ProgramData the path becomes
    // C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Startup. An unset variable drops its
    // path instead of leaving the raw %...% text in the list.
    if (const auto all_users = expanded(L"%ALLUSERSPROFILE%")) {
        folders.push_back(*all_users + L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
    }
    if (const auto user = expanded(L"%USERPROFILE%")) {
        folders.push_back(*user + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
        folders.push_back(L"C:\\Documents and Settings\\Default User\\Start Menu\\Programs\\Startup");
    }
    return folders;
}

std::vector<files::directory_entry> list_startup_folder(const std::wstring& folder) {
    // Names and attributes alone, from a folder that is where its path names it: nothing of a
    // file behind a link is read.
    const files::foreign_folder listed = files::open_foreign_folder(folder, files::foreign_use::list);
    // The throw is what makes listStartupFolders leave the folder out. Returning an empty vector
    // instead would show it in the report as a folder without files.
    if (!listed.listable()) {
        throw exceptions::error(static_cast<int32_t>(listed.error()), L"Unable to enumerate directory '%ls'!",
                                folder.c_str());
    }
    std::vector<files::directory_entry> entries;
    // The callback fills entries by reference while the walk runs. Path and attributes are the
    // only fields it sets, and autorunsCheck needs no others.
    files::walk_foreign_folder(listed, L"*.*", false, true, [&](const files::foreign_entry& found) {
        files::directory_entry entry;
        entry.path = found.path;
        entry.attributes = found.attributes;
        entries.push_back(std::move(entry));
    });
    return entries;
}

StartupFolders listStartupFolders(const std::vector<std::wstring>& folders, const startup_lister& lister) {
    StartupFolders listed;
    for (const std::wstring& folder : folders) {
        try {
            // The lister runs before emplace_back adds anything, so a throw leaves no half-made
            // pair behind. Errors of other types are not caught and end the whole listing.
            listed.emplace_back(folder, lister(folder));
        } catch (const exceptions::error&) {
            // A folder that does not exist or cannot be read is left out.
        }
    }
    return listed;
}

int autorunsCheck(cNode* parent) {
    if (parent == nullptr) {
        return 0;
    }
    // All folders are listed before the first report node is made.
    return autorunsCheck(parent, listStartupFolders(startup_folder_paths(), list_startup_folder));
}

int autorunsCheck(cNode* parent, const StartupFolders& folders) {
    // Tested again because this overload can also be called directly with a listing of the
    // caller's own.
    if (parent == nullptr) {
        return 0;
    }
    cFolder* startup = tree::add_folder(parent, L"Start menu startup");
    if (startup == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (const auto& [path, entries] : folders) {
        cFolder* folder = tree::add_folder(startup, path.c_str());
        // One folder that cannot be added is skipped; the others still follow and the result stays
        // 0.
        if (folder == nullptr) {
            continue;
        }
        for (const files::directory_entry& entry : entries) {
            // This test comes before the one for links, so a link to a directory, which carries
            // both attributes (0x10 and 0x400), gives no leaf. A link to a file has 0x400 without
            // 0x10 and becomes a leaf valued "Link".
            if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                continue;
            }
            cLeaf* leaf = tree::add_leaf(folder, files::get_file_name(entry.path).c_str());
            if (leaf != nullptr && (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                leaf->setText(L"Link");
            }
        }
    }
    return 0;
}

} // namespace zel::support_fwk
