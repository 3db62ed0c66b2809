// copy_files.cpp: the copyFile action (see copy_files.h).
#include "support/collection/actions/copy_files.h"


#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_info.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/files/fs_redirection.h"
#include "framework/core/files/path_text.h"
#include "framework/core/text/string_replace.h"
#include "framework/core/text/string_split.h"
#include "framework/core/text/wildcard_match.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_files.h"
#include "support/collection/script/script_environment.h"

#include <algorithm>
#include <vector>

namespace zel::support_fwk::Files {

namespace {

// A folder the tool is denied (or cannot read otherwise) is left out of the package, as a denied
// file is: the log says so.
void log_folder_left_out(const std::wstring& folder, DWORD code) {
    support_log("The folder \"%S\" is left out of the package: it cannot be read (error %lu)", folder.c_str(),
                static_cast<unsigned long>(code));
}

// The files an item selects, and the folder it lists them in as the item names it, through the
// door: a folder that leads elsewhere selects nothing (the door says so).
struct selection {
    files::foreign_folder folder;
    std::vector<std::wstring> files;
};

selection list_selected(const std::wstring& path, const copy_request& request) {
    std::wstring folder;
    std::vector<std::wstring> masks;
    if (request.mask != nullptr) {
        folder = path;
        strings::split(request.mask, masks, false, true, L'\0', L";");
    } else {
        folder = files::get_parent_directory(path);
        masks.push_back(files::get_file_name(path));
    }

    selection selected;
    const size_t wildcard = folder.find_first_of(L"*?");
    if (wildcard == std::wstring::npos) {
        selected.folder = files::open_foreign_folder(folder, files::foreign_use::pack);
        for (const std::wstring& mask : masks) {
            std::vector<std::wstring> listed =
                files::list_foreign_files(selected.folder, mask, request.includeSubfolders, log_folder_left_out);
            selected.files.insert(selected.files.end(), listed.begin(), listed.end());
        }
        return selected;
    }
    // A wildcard in the folder part: walk everything below the last fixed folder and match the
    // whole pattern against each path.
    const size_t separator = folder.rfind(L'\\', wildcard);
    selected.folder = files::open_foreign_folder(separator == std::wstring::npos ? folder : folder.substr(0, separator),
                                                 files::foreign_use::pack);
    for (std::wstring& listed : files::list_foreign_files(selected.folder, L"*", true, log_folder_left_out)) {
        if (strings::wildcard_match(path.c_str(), listed.c_str())) {
            selected.files.push_back(std::move(listed));
        }
    }
    return selected;
}

// The newest files by their last write, each time read from the file as the door opens it: a file
// the door refuses is left out (it says so), and a file that cannot be read (it vanished since the
// listing) keeps every file rather than guess the newest.
void keep_newest(selection& selected, int32_t newest_count) {
    const auto count = static_cast<uint32_t>(newest_count);
    if (count > selected.files.size()) {
        return;
    }
    std::vector<std::pair<uint64_t, std::wstring>> timed;
    for (const std::wstring& file : selected.files) {
        const files::foreign_file_facts facts = files::foreign_file_facts_of(file, selected.folder);
        if (files::is_refusal(facts.error)) {
            continue;
        }
        if (facts.error != ERROR_SUCCESS) {
            return;
        }
        timed.emplace_back(facts.written, file);
    }
    files::detail::sort_newest_first(timed);
    selected.files.clear();
    for (size_t i = 0; i < timed.size() && i < count; ++i) {
        selected.files.push_back(std::move(timed[i].second));
    }
}

} // namespace

std::wstring archive_folder_of(const std::wstring& path) {
    const std::wstring parent = files::get_parent_directory(path);
    if (parent.size() >= 4 && parent[1] == L':') {
        return parent.substr(3) + L"\\";
    }
    return L"\\";
}

void copyFiles(const copy_request& request, description_list* descriptions) {
    const Environment::path_expansion from =
        Environment::instance()->expandPath(request.from != nullptr ? request.from : L"");
    std::wstring path = from.text;
    strings::replace_all(path, L"\\\\", L"\\");
    if (from.value_wildcards) {
        // Taken as written, the path holds a '*' or '?', which no file's name can: it selects
        // nothing, rather than a walk of whatever the pattern would reach.
        support_log("'%S' names no file: a registry value put into it holds a wildcard character", path.c_str());
        return;
    }

    const files::fs_redirection_auto native_view;
    selection selected = list_selected(path, request);
    if (request.exclude != nullptr) {
        std::erase_if(selected.files, [&](const std::wstring& file) {
            return strings::wildcard_match(request.exclude, file.c_str());
        });
    }
    keep_newest(selected, request.newestCount);

    if (descriptions != nullptr) {
        for (const std::wstring& file : selected.files) {
            descriptions->add(file);
        }
        return;
    }
    // Each file must lie within the folder as the item names it (the door judges it, in the native
    // view, as listed): a link in the folder's place or above it leads elsewhere, however the path
    // reads. One batch: the package copies and compresses its files side by side (a folder of large logs
    // would otherwise keep one processor busy while the others wait) and adds them in this order.
    std::vector<package_file_request> batch;
    batch.reserve(selected.files.size());
    for (const std::wstring& file : selected.files) {
        batch.emplace_back(files::get_file_name(file), file, archive_folder_of(file), true, selected.folder.path());
    }
    add_files_to_package(batch);
}

} // namespace zel::support_fwk::Files
