// product_dumps.cpp: choosing and packing the product's dumps (see product_dumps.h).
#include "support/collection/product/product_dumps.h"

#include "support/collection/av_settings.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_files.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/files/path_text.h"
#include "framework/core/text/nocase.h"

#include <stdexcept>

#include <windows.h>

namespace zel::support_fwk {

namespace {

constexpr std::wstring_view dump_ending = L"dmp";

// The folder's dumps and folders in listing order, each dump's size and creation time read from the
// file as the door opens it (one it refuses is left out, and said); the listing's Win32 error when
// the folder cannot be listed (the door's refusal's code for one that leads elsewhere).
DWORD list_folder(const std::wstring& folder, std::vector<dump_folder_entry>& entries) {
    const files::foreign_folder listed = files::open_foreign_folder(folder, files::foreign_use::pack);
    try {
        files::walk_foreign_folder(listed, L"*", false, false, [&](const files::foreign_entry& found) {
            const std::wstring name = files::get_file_name(found.path);
            if (found.is_directory()) {
                entries.push_back({name, 0, 0, true});
                return;
            }
            if (!is_dump_file_name(name)) {
                return; // no dump: nothing of it counts
            }
            const files::foreign_file_facts facts = files::foreign_file_facts_of(found.path, listed);
            if (!files::is_refusal(facts.error)) {
                entries.push_back({name, facts.size, facts.created, false});
            }
        });
    } catch (const exceptions::error& failure) {
        return static_cast<DWORD>(failure.code());
    }
    return listed.error();
}

} // namespace

bool is_dump_file_name(std::wstring_view name) {
    return name.size() > dump_ending.size() &&
           nocase::compare(name.substr(name.size() - dump_ending.size()), dump_ending) == 0;
}

std::optional<size_t> newest_dump_after(const std::vector<dump_folder_entry>& entries, uint64_t last_upload) {
    std::optional<size_t> newest;
    for (size_t i = 0; i < entries.size(); ++i) {
        const dump_folder_entry& entry = entries[i];
        if (!entry.directory && is_dump_file_name(entry.name) && entry.created > last_upload &&
            (!newest || entry.created > entries[*newest].created)) {
            newest = i;
        }
    }
    return newest;
}

std::vector<std::wstring> choose_dumps(const std::vector<dump_folder_entry>& entries, const dump_choice& choice) {
    std::vector<std::wstring> chosen;
    if (choice.beta_mode && choice.full_dumps) {
        if (const std::optional<size_t> newest = newest_dump_after(entries, choice.last_upload)) {
            chosen.push_back(entries[*newest].name);
        }
        return chosen;
    }
    uint64_t running_size = 0;
    for (const dump_folder_entry& entry : entries) {
        if (entry.directory || !is_dump_file_name(entry.name)) {
            continue;
        }
        if (choice.beta_mode) {
            // Older dumps count too: the limit is on what the product keeps, not on what is sent.
            running_size += entry.size;
            if (entry.created <= choice.last_upload || running_size >= beta_dump_size_limit) {
                continue;
            }
        }
        chosen.push_back(entry.name);
    }
    return chosen;
}

uint32_t velmoraDump(const std::wstring& data_folder, uint64_t last_upload, bool beta_mode) {
    const std::wstring dump_folder = data_folder + L"\\log";
    std::vector<dump_folder_entry> entries;
    const DWORD listed = list_folder(dump_folder, entries);
    dump_choice choice{last_upload, beta_mode, false};
    if (beta_mode) {
        choice.full_dumps = AvSettings(data_folder + L"\\velmora5.ini", L"").write_full_dumps();
        if (choice.full_dumps && listed != ERROR_SUCCESS && !files::is_refusal(listed)) {
            const std::wstring context = L"(GetLatestFromDir, directory: " + dump_folder.substr(0, 256) + L")";
            support_log_win32_error(listed, context.c_str());
        }
    }
    if (listed != ERROR_SUCCESS) {
        return listed;
    }
    for (const std::wstring& name : choose_dumps(entries, choice)) {
        // Judged against the product's data folder: the log folder, or one above it, may be a link.
        add_file_to_package(name.c_str(), (dump_folder + L"\\" + name).c_str(), L"log\\", true, data_folder);
    }
    return 0;
}

uint64_t last_upload_from_text(const std::wstring& text) {
    if (text.empty()) {
        return 0;
    }
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used, 10);
        if (used == text.size()) {
            return static_cast<uint64_t>(value);
        }
    } catch (const std::logic_error&) {
        // Logged below, as a trailing rest is.
    }
    support_log("BetaSupportLastUpload is no number (\"%S\"): every dump counts as new", text.c_str());
    return 0;
}

} // namespace zel::support_fwk
