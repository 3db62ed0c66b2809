// foreign_door.cpp: what the door's files and folders share (see foreign_door.h).
#include "framework/core/files/foreign_door.h"

#include "framework/core/files/file_info.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/system_folders.h"
#include "framework/core/text/nocase.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace zel::files {

namespace {

std::atomic<foreign_refusal_reporter> reporter{nullptr};

// The system folders the door counts where the system puts them. They do not move while the tool
// runs: looked up once, each one's final path too, unless a test gives places of its own.
class door_system_folders {
public:
    std::shared_ptr<const std::vector<std::wstring>> get() {
        const std::lock_guard guard(lock_);
        if (!folders_) {
            folders_ = std::make_shared<const std::vector<std::wstring>>(movable_system_folders());
        }
        return folders_;
    }

    void set(const std::vector<system_folder_place>& places) {
        using folder_list = const std::vector<std::wstring>;
        auto folders = places.empty() ? nullptr : std::make_shared<folder_list>(trusted_system_folders(places));
        const std::lock_guard guard(lock_);
        folders_ = std::move(folders);
        final_paths_.clear();
    }

    // Every file the door opens names a system folder: each one's final path is looked up once,
    // not for each file.
    std::wstring final_path(const std::wstring& system_folder) {
        {
            const std::lock_guard guard(lock_);
            const auto known = final_paths_.find(system_folder);
            if (known != final_paths_.end()) {
                return known->second;
            }
        }
        std::wstring found = final_path_of_folder(system_folder);
        const std::lock_guard guard(lock_);
        final_paths_.emplace(system_folder, found);
        return found;
    }

private:
    std::mutex lock_;
    std::shared_ptr<const std::vector<std::wstring>> folders_;
    std::map<std::wstring, std::wstring> final_paths_;
};

door_system_folders& door_folders() {
    static door_system_folders folders;
    return folders;
}

const wchar_t* what_befalls(foreign_use use) {
    switch (use) {
    case foreign_use::pack:
        return L"is left out of the package";
    case foreign_use::read:
        return L"is not read";
    case foreign_use::write:
        return L"is not written";
    case foreign_use::list:
        return L"is left out of the listing";
    }
    return L"is left alone";
}

bool has_drive_letter(const std::wstring& path) {
    return path.size() >= 2 && path[1] == L':';
}

// The folder on the other path's way that one path's drive letter stands for (SUBST, or a drive
// of Wine's dosdevices pointed at a folder); none when it stands for none.
std::optional<std::wstring> drive_standing_for_folder(const std::wstring& one, const std::wstring& other) {
    if (!has_drive_letter(one) || !has_drive_letter(other) ||
        nocase::compare(one.substr(0, 2), other.substr(0, 2)) == 0) {
        return std::nullopt;
    }
    const std::optional<file_identity> root = identity_of(one.substr(0, 2) + L"\\");
    if (!root) {
        return std::nullopt;
    }
    for (const std::wstring& level : door::levels_of(get_parent_directory(other))) {
        if (identity_of(level) == root) {
            return level;
        }
    }
    return std::nullopt;
}

} // namespace

void set_foreign_refusal_reporter(foreign_refusal_reporter new_reporter) noexcept {
    reporter.store(new_reporter);
}

namespace detail {

void set_door_system_folder_places(const std::vector<system_folder_place>& places) {
    door_folders().set(places);
}

} // namespace detail

namespace door {

std::shared_ptr<const std::vector<std::wstring>> system_folders() {
    return door_folders().get();
}

std::vector<std::wstring> levels_of(const std::wstring& path) {
    std::vector<std::wstring> levels;
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        levels.push_back(path.substr(0, at));
    }
    levels.push_back(path);
    return levels;
}

std::wstring placed(const std::wstring& folder) {
    door_system_folders& folders = door_folders();
    return placed_folder_path(folder, *folders.get(),
                              [&folders](const std::wstring& system_folder) { return folders.final_path(system_folder); });
}

DWORD refuse(const wchar_t* kind, foreign_use use, const std::wstring& path, DWORD code,
             const std::wstring& why) noexcept {
    try {
        if (const foreign_refusal_reporter report = reporter.load()) {
            report(std::wstring(L"The ") + kind + L" \"" + path + L"\" " + what_befalls(use) + L": " + why);
        }
    } catch (const std::bad_alloc&) {
        // No memory for the line: the code alone still tells the caller.
    }
    return code;
}

std::wstring elsewhere_reason(const std::wstring& named, const std::wstring& final_path, const wchar_t* link_reason) {
    const std::wstring full = absolute_path(named);
    if (const std::optional<std::wstring> folder = drive_standing_for_folder(final_path, full)) {
        return L"the drive letter " + final_path.substr(0, 2) + L" stands for the folder \"" + *folder +
               L"\" on its way, where it is not as its path names it";
    }
    if (drive_standing_for_folder(full, final_path)) {
        return L"the drive letter " + full.substr(0, 2) +
               L" stands for a folder on another drive, where it is not as its path names it";
    }
    return link_reason + std::wstring(leads_anywhere);
}

} // namespace door

} // namespace zel::files
