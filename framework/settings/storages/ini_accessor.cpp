// ini_accessor.cpp: the ini-file storage (see ini_accessor.h).
#include "framework/settings/storages/ini_accessor.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/ini/ini_tree_diff.h"
#include "framework/core/text/nocase.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/values/string_list.h"

#include <algorithm>

namespace zel::settings_accessor {

namespace {

// 'a/b' is the nested section 'a.b'.
std::wstring section_path_of(std::wstring object) {
    std::replace(object.begin(), object.end(), L'/', L'.');
    return object;
}

std::wstring without_line_breaks(std::wstring text) {
    std::erase_if(text, [](wchar_t character) { return character == L'\r' || character == L'\n'; });
    return text;
}

// The text a value is stored as.
std::wstring stored_text(const settings_lite::Value& value) {
    switch (value.kind()) {
    case settings_lite::value_kind::boolean: return value.toBool() ? L"1" : L"0";
    case settings_lite::value_kind::string: return without_line_breaks(value.toString());
    case settings_lite::value_kind::string_list:
        return without_line_breaks(settings::JoinStringList(value.toStringList()));
    default: throw exceptions::error(ERROR_NOT_SUPPORTED);  // an empty value
    }
}

void append_records(std::vector<ChangeRecord>& records, ChangeType type, const std::vector<ini::diff_entry>& entries,
                    const std::function<std::wstring(const std::wstring&)>& object_of) {
    for (const ini::diff_entry& entry : entries) {
        settings_lite::Value value;
        if (type != ChangeType::Removed) {
            value = settings_lite::Value(entry.second_value);
        }
        records.push_back({type, object_of(entry.section_path), entry.key, std::move(value)});
    }
}

// Added, Changed and Removed records between two trees, in that order.
std::vector<ChangeRecord> differences(const ini::ini_file& before, const ini::ini_file& after,
                                      const std::function<std::wstring(const std::wstring&)>& object_of) {
    std::vector<ini::diff_entry> removed;
    std::vector<ini::diff_entry> changed;
    std::vector<ini::diff_entry> added;
    ini::tree_diff(before.root(), after.root()).diff(&removed, &changed, &added);
    std::vector<ChangeRecord> records;
    append_records(records, ChangeType::Added, added, object_of);
    append_records(records, ChangeType::Changed, changed, object_of);
    append_records(records, ChangeType::Removed, removed, object_of);
    return records;
}

std::wstring same_object(const std::wstring& section_path) {
    return section_path;
}

} // namespace

IniAccessor::IniAccessor(std::wstring path)
    : path_(std::move(path)), watcher_(path_, [this](bool forced) { onFileChanged(forced); }) {
    settings::log_printf(log::level::debug, settings::ini_access_tag, "ini accessor for file %S created",
                         path_.c_str());
}

IniAccessor::~IniAccessor() {
    watcher_.stop();
    settings::log_printf(log::level::debug, settings::ini_access_tag, "ini accessor for file %S deleted",
                         path_.c_str());
}

void IniAccessor::prologue(bool for_change) {
    std::int32_t expected = not_started;
    if (watch_state_.compare_exchange_strong(expected, started)) {
        watcher_.start();
    }
    load_if_needed(for_change);
}

void IniAccessor::load_if_needed(bool for_change) {
    const auto needed = [&] { return stale_ || (for_change && watch_state_.load() != started); };
    {
        const sync::critical_section_lock file(file_lock_);
        if (!needed()) {
            return;
        }
    }
    std::vector<ChangeRecord> records;
    {
        const sync::unique_lock writing(tree_lock_);
        const sync::critical_section_lock file(file_lock_);
        if (!needed()) {
            return;
        }
        ini::ini_file fresh;
        if (fresh.load(path_)) {
            stale_ = false;
            own_write_.reset();
            read_error_logged_ = false;
            settings::log_printf(log::level::debug, settings::ini_access_tag, "ini file %S read", path_.c_str());
        } else {
            const DWORD code = GetLastError();
            stale_ = true;
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
                // A file that is there but cannot be read: keep what was read last and try again
                // at the next operation, rather than report every key removed.
                if (!read_error_logged_) {
                    settings::log_printf(log::level::warning, settings::ini_access_tag,
                                         "failed to read from ini file %S (%lu)", path_.c_str(), code);
                    read_error_logged_ = true;
                }
                return;
            }
            fresh = ini::ini_file();
            fresh.set_encoding(ini::encoding::utf16_le);
        }
        if (first_load_) {
            first_load_ = false;
        } else if (change_callback()) {
            records = differences(tree_, fresh, same_object);
        }
        tree_ = std::move(fresh);
    }
    report(records);
}

void IniAccessor::record_write(bool succeeded, DWORD code) {
    if (!succeeded) {
        if (!write_error_logged_) {
            settings::log_printf(log::level::error, settings::ini_access_tag, "failed to write ini file %S",
                                 path_.c_str());
            write_error_logged_ = true;
        }
        throw exceptions::error(static_cast<std::int32_t>(code));
    }
    own_write_ = current_fingerprint();
    stale_ = false;
    write_error_logged_ = false;
    settings::log_printf(log::level::debug, settings::ini_access_tag, "ini file %S written", path_.c_str());
}

std::optional<IniAccessor::fingerprint> IniAccessor::current_fingerprint() const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return fingerprint{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                       (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime};
}

std::optional<settings_lite::Value> IniAccessor::read(const std::wstring& object, const std::wstring& key) {
    prologue(false);
    const sync::shared_lock reading(tree_lock_);
    const ini::section::values_map& values = tree_.root().find_section(section_path_of(object)).values();
    const auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return settings_lite::Value(found->second);
}

void IniAccessor::write(const std::wstring& object, const std::wstring& key, const settings_lite::Value& value) {
    const std::wstring section_path = section_path_of(object);
    const std::wstring clean_key = without_line_breaks(key);
    prologue(true);
    const bool listening = static_cast<bool>(change_callback());
    std::optional<settings_lite::Value> old_value;
    {
        const sync::unique_lock writing(tree_lock_);
        const ini::section::values_map& values = tree_.root().find_section(section_path).values();
        if (const auto found = values.find(clean_key); found != values.end()) {
            old_value = settings_lite::Value(found->second);
        }
        const sync::critical_section_lock file(file_lock_);
        ini::ini_file result;
        bool succeeded = false;
        if (value.kind() == settings_lite::value_kind::int32 || value.kind() == settings_lite::value_kind::int64) {
            succeeded = ini::write_int64(path_, section_path, clean_key, value.toInt64(), &result);
        } else {
            succeeded = ini::write_string(path_, section_path, clean_key, stored_text(value), &result);
        }
        const DWORD code = GetLastError();
        if (succeeded) {
            tree_ = std::move(result);
        }
        record_write(succeeded, code);
    }
    const settings_lite::Value previous = old_value.value_or(settings_lite::Value());
    if (listening && !previous.isEqual(value)) {
        report({{old_value ? ChangeType::Changed : ChangeType::Added, object, key, value}});
    }
}

void IniAccessor::deleteValue(const std::wstring& object, const std::wstring& key) {
    const std::wstring section_path = section_path_of(object);
    const std::wstring clean_key = without_line_breaks(key);
    prologue(true);
    {
        const sync::unique_lock writing(tree_lock_);
        const ini::section::values_map& values = tree_.root().find_section(section_path).values();
        if (values.find(clean_key) == values.end()) {
            return;
        }
        const sync::critical_section_lock file(file_lock_);
        ini::ini_file result;
        const bool succeeded = ini::delete_key(path_, section_path, clean_key, &result);
        const DWORD code = GetLastError();
        if (succeeded) {
            tree_ = std::move(result);
        }
        record_write(succeeded, code);
    }
    if (change_callback()) {
        report({{ChangeType::Removed, object, key, {}}});
    }
}

void IniAccessor::deleteObject(const std::wstring& object) {
    const std::wstring section_path = section_path_of(object);
    prologue(true);
    std::vector<ChangeRecord> records;
    {
        const sync::unique_lock writing(tree_lock_);
        if (!tree_.root().has_section(section_path)) {
            return;
        }
        const sync::critical_section_lock file(file_lock_);
        ini::ini_file result;
        const bool succeeded = ini::delete_section(path_, section_path, &result);
        const DWORD code = GetLastError();
        if (succeeded && change_callback()) {
            // Keys of the removed section are named by the caller's object; other differences
            // (made by other writers since the last load) by their dotted section path.
            records = differences(tree_, result, [&](const std::wstring& changed_path) {
                const bool inside = changed_path.size() >= section_path.size() &&
                                    nocase::compare(std::wstring_view(changed_path).substr(0, section_path.size()),
                                                    section_path) == 0 &&
                                    (changed_path.size() == section_path.size() ||
                                     changed_path[section_path.size()] == L'.');
                if (!inside) {
                    return changed_path;
                }
                std::wstring rest = changed_path.substr(section_path.size());
                std::replace(rest.begin(), rest.end(), L'.', L'/');
                return object + rest;
            });
        }
        if (succeeded) {
            tree_ = std::move(result);
        }
        record_write(succeeded, code);
    }
    report(records);
}

bool IniAccessor::stale() {
    const sync::critical_section_lock file(file_lock_);
    return stale_;
}

void IniAccessor::reload() {
    const sync::critical_section_lock file(file_lock_);
    stale_ = true;
    own_write_.reset();
}

void IniAccessor::stopWatching() {
    watch_state_ = stopped;
    reload();
    watcher_.stop();
}

void IniAccessor::onFileChanged(bool forced) {
    {
        const sync::critical_section_lock file(file_lock_);
        if (!stale_) {
            if (!forced && own_write_ && current_fingerprint() == own_write_) {
                settings::log_printf(log::level::debug, settings::ini_access_tag, "ignoring changes in file %S",
                                     path_.c_str());
            } else {
                stale_ = true;
                own_write_.reset();
                settings::log_printf(log::level::debug, settings::ini_access_tag, "ini file %S marked as dirty",
                                     path_.c_str());
            }
        }
    }
    if (const HANDLE event = change_event()) {
        SetEvent(event);
    }
}

} // namespace zel::settings_accessor
