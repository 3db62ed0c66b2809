// ini_accessor.cpp: the ini-file storage (see ini_accessor.h).
#include "framework/settings/storages/ini_accessor.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/storages/ini_change_records.h"
#include "framework/settings/values/string_list.h"

#include <algorithm>
#include <utility>

namespace zel::settings_accessor {

namespace {

// 'a/b' is the nested section 'a.b'.
std::wstring section_path_of(std::wstring object) {
    // Replaces every level separator: "a/b/c" becomes "a.b.c".
    std::replace(object.begin(), object.end(), L'/', L'.');
    return object;
}

// An entry takes one line of the file, so a line break inside it would begin another line.
// "one\r\ntwo" is stored as "onetwo".
std::wstring without_line_breaks(std::wstring text) {
    std::erase_if(text, [](wchar_t character) { return character == L'\r' || character == L'\n'; });
    return text;
}

// The text a value is stored as.
std::wstring stored_text(const settings_lite::Value& value) {
    // Numbers don't come through here: write() hands them to the integer writer and would get the
    // exception below for them.
    switch (value.kind()) {
    case settings_lite::value_kind::boolean: return value.toBool() ? L"1" : L"0";
    case settings_lite::value_kind::string: return without_line_breaks(value.toString());
    case settings_lite::value_kind::string_list:
        return without_line_breaks(settings::JoinStringList(value.toStringList()));
    default: throw exceptions::error(ERROR_NOT_SUPPORTED);  // an empty value
    }
}

// A failed file write, reported to the caller once the changes found on the way are reported.
void throw_if_failed(DWORD code) {
    if (code != ERROR_SUCCESS) {
        throw exceptions::error(static_cast<std::int32_t>(code));
    }
}

} // namespace

// Nothing is read or watched yet. The watcher's callback uses the locks and flags of this object,
// which are declared before watcher_ and so exist before it and outlive it.
IniAccessor::IniAccessor(std::wstring path)
    : path_(std::move(path)), watcher_(path_, [this](bool forced) { onFileChanged(forced); }) {
    settings::log_printf(log::level::debug, settings::ini_access_tag, "ini accessor for file %S created",
                         path_.c_str());
}

IniAccessor::~IniAccessor() {
    // Ends the watcher's tasks first, so that onFileChanged can't run on a half-destroyed object.
    watcher_.stop();
    settings::log_printf(log::level::debug, settings::ini_access_tag, "ini accessor for file %S deleted",
                         path_.c_str());
}

void IniAccessor::start_watching_once() {
    std::int32_t expected = not_started;
    // Of several threads making the first operation, only one gets past the exchange. After
    // stopWatching the state is stopped, which never matches, so later operations don't start the
    // watcher again.
    if (watch_state_.compare_exchange_strong(expected, started)) {
        watcher_.start();
    }
}

void IniAccessor::load_if_stale() {
    {
        // A quick look under the file lock alone, so that reads of a fresh tree don't need the
        // exclusive lock. It is released before the tree lock is taken, because the order is
        // always tree lock, then file lock; the reverse could deadlock.
        const sync::critical_section_lock file(file_lock_);
        if (!stale_) {
            return;
        }
    }
    std::vector<ChangeRecord> records;
    {
        const sync::unique_lock writing(tree_lock_);
        const sync::critical_section_lock file(file_lock_);
        // Asked again, since another thread may have loaded the file between the two locked
        // blocks.
        if (stale_) {
            load_locked(records);
        }
    }
    // Reporting comes after both locks are released, here and in the other operations, so that a
    // listener isn't run while they are held.
    report(records);
}

bool IniAccessor::load_locked(std::vector<ChangeRecord>& records) {
    ini::ini_file fresh;
    if (fresh.load(path_)) {
        stale_ = false;
        // Without a remembered stamp, the next notification marks the tree stale, whatever the
        // file looks like.
        own_write_.reset();
        read_error_logged_ = false;
        settings::log_printf(log::level::debug, settings::ini_access_tag, "ini file %S read", path_.c_str());
    } else {
        const DWORD code = GetLastError();
        // Stays set for a missing file too, although the function then returns true: each later
        // operation tries the load again until the file appears.
        stale_ = true;
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            // A file that is there but cannot be read: keep what was read last and try again
            // at the next operation, rather than report every key removed.
            if (!read_error_logged_) {
                settings::log_printf(log::level::warning, settings::ini_access_tag,
                                     "failed to read from ini file %S (%lu)", path_.c_str(), code);
                read_error_logged_ = true;
            }
            return false;
        }
        // A missing file counts as an empty tree, so all keys known before are reported as
        // removed. The encoding is set for this new tree, as no file gave one.
        fresh = ini::ini_file();
        fresh.set_encoding(ini::encoding::utf16_le);
    }
    // The first load has nothing to be compared with; without this flag every key in the file
    // would be reported as added. A missing file uses up the first load as well, so keys of a file
    // created later are reported.
    if (first_load_) {
        first_load_ = false;
    } else if (change_callback()) {
        append(records, differences(tree_, fresh, same_object));
    }
    tree_ = std::move(fresh);
    return true;
}

// Unless the watcher was started, nobody sets stale_ on an outside edit, so a clear flag proves
// nothing. The caller holds the file lock, which guards stale_.
bool IniAccessor::tree_may_be_old() const {
    return stale_ || watch_state_.load() != started;
}

std::optional<settings_lite::Value> IniAccessor::value_in_tree(const std::wstring& section_path,
                                                               const std::wstring& key) const {
    const ini::section::values_map& values = tree_.root().find_section(section_path).values();
    const auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return settings_lite::Value(found->second);
}

std::optional<settings_lite::Value> IniAccessor::read(const std::wstring& object, const std::wstring& key) {
    start_watching_once();
    load_if_stale();
    // Shared, so that readers don't block one another. If another thread replaces the tree after
    // the load above, the value is simply the newer one.
    const sync::shared_lock reading(tree_lock_);
    return value_in_tree(section_path_of(object), key);
}

std::optional<settings_lite::Value> IniAccessor::readCurrent(const std::wstring& object, const std::wstring& key) {
    start_watching_once();
    std::vector<ChangeRecord> records;
    std::optional<settings_lite::Value> value;
    {
        const sync::unique_lock writing(tree_lock_);
        const sync::critical_section_lock file(file_lock_);
        // Loads even when the tree isn't stale. A failed load gives no value, just like a missing
        // key, rather than the old tree's value.
        if (load_locked(records)) {
            value = value_in_tree(section_path_of(object), key);
        }
    }
    report(records);
    return value;
}

DWORD IniAccessor::adopt_write(const std::function<bool(ini::ini_file&, files::file_stamp&)>& writer,
                               ini::ini_file& before) {
    ini::ini_file result;
    files::file_stamp stamp;
    if (!writer(result, stamp)) {
        // Fetched before logging, which could overwrite the thread's last error.
        const DWORD code = GetLastError();
        if (!write_error_logged_) {
            settings::log_printf(log::level::error, settings::ini_access_tag, "failed to write ini file %S",
                                 path_.c_str());
            write_error_logged_ = true;
        }
        return code;
    }
    // onFileChanged compares the file with this stamp to recognise the notification that this very
    // write causes.
    own_write_ = stamp;
    stale_ = false;
    write_error_logged_ = false;
    settings::log_printf(log::level::debug, settings::ini_access_tag, "ini file %S written", path_.c_str());
    // The result is the whole file as written, so it replaces the tree without another read. The
    // old tree goes to the caller, who compares the two to find other writers' changes.
    before = std::exchange(tree_, std::move(result));
    return ERROR_SUCCESS;
}

void IniAccessor::write(const std::wstring& object, const std::wstring& key, const settings_lite::Value& value) {
    const std::wstring section_path = section_path_of(object);
    const std::wstring clean_key = without_line_breaks(key);
    const bool number =
        value.kind() == settings_lite::value_kind::int32 || value.kind() == settings_lite::value_kind::int64;
    // Converted before any lock is taken or the watcher started, so a value that can't be stored
    // throws with nothing changed.
    const std::wstring text = number ? std::wstring() : stored_text(value);
    start_watching_once();
    const bool listening = static_cast<bool>(change_callback());
    std::vector<ChangeRecord> records;
    std::optional<settings_lite::Value> old_value;
    DWORD failure = ERROR_SUCCESS;
    {
        const sync::unique_lock writing(tree_lock_);
        const sync::critical_section_lock file(file_lock_);
        if (tree_may_be_old()) {
            // The result is ignored on purpose: the writer below works on the file itself and
            // gives its own error if it can't.
            load_locked(records);
        }
        // Taken after the load and before the write, so it is the value this write replaces, even
        // one set by another program.
        old_value = value_in_tree(section_path, clean_key);
        ini::ini_file before;
        failure = adopt_write(
            [&](ini::ini_file& result, files::file_stamp& stamp) {
                return number ? ini::write_int64(path_, section_path, clean_key, value.toInt64(), &result, &stamp)
                              : ini::write_string(path_, section_path, clean_key, text, &result, &stamp);
            },
            before);
        if (failure == ERROR_SUCCESS && listening) {
            append(records, outside_changes(before, tree_, section_path, clean_key));
        }
    }
    const settings_lite::Value previous = old_value.value_or(settings_lite::Value());
    // Writing the value that is already there still writes the file but adds no record of its own.
    // The record carries the caller's object and key, not the converted section path and cleaned
    // key.
    if (failure == ERROR_SUCCESS && listening && !previous.isEqual(value)) {
        records.push_back({old_value ? ChangeType::Changed : ChangeType::Added, object, key, value});
    }
    // Must come before the throw: the load has already put other writers' changes into the tree,
    // so no later comparison would find them again.
    report(records);
    throw_if_failed(failure);
}

void IniAccessor::deleteValue(const std::wstring& object, const std::wstring& key) {
    const std::wstring section_path = section_path_of(object);
    const std::wstring clean_key = without_line_breaks(key);
    start_watching_once();
    const bool listening = static_cast<bool>(change_callback());
    std::vector<ChangeRecord> records;
    bool present = false;
    DWORD failure = ERROR_SUCCESS;
    {
        const sync::unique_lock writing(tree_lock_);
        const sync::critical_section_lock file(file_lock_);
        // "Nothing to delete" is decided on the file as it is now; when it cannot be read, the
        // delete itself tells.
        const bool current = load_locked(records);
        // After a failed load this looks at the old tree, so it can't rule a delete out; that is
        // why the condition below also lets !current through.
        present = value_in_tree(section_path, clean_key).has_value();
        if (present || !current) {
            ini::ini_file before;
            failure = adopt_write(
                [&](ini::ini_file& result, files::file_stamp& stamp) {
                    return ini::delete_key(path_, section_path, clean_key, &result, &stamp);
                },
                before);
            if (failure == ERROR_SUCCESS && listening) {
                append(records, outside_changes(before, tree_, section_path, clean_key));
            }
        }
    }
    // The key must have been seen in the tree: a delete tried only because the file couldn't be
    // read reports no removal.
    if (failure == ERROR_SUCCESS && listening && present) {
        records.push_back({ChangeType::Removed, object, key, {}});
    }
    report(records);
    throw_if_failed(failure);
}

void IniAccessor::deleteObject(const std::wstring& object) {
    const std::wstring section_path = section_path_of(object);
    start_watching_once();
    const bool listening = static_cast<bool>(change_callback());
    std::vector<ChangeRecord> records;
    DWORD failure = ERROR_SUCCESS;
    {
        const sync::unique_lock writing(tree_lock_);
        const sync::critical_section_lock file(file_lock_);
        // As for a key: the section is missing only when the file as it is now lacks it.
        const bool current = load_locked(records);
        if (!current || tree_.root().has_section(section_path)) {
            ini::ini_file before;
            failure = adopt_write(
                [&](ini::ini_file& result, files::file_stamp& stamp) {
                    return ini::delete_section(path_, section_path, &result, &stamp);
                },
                before);
            if (failure == ERROR_SUCCESS && listening) {
                // This comparison of the trees before and after covers the removed section as
                // well, so no separate record is pushed as deleteValue does.
                append(records, differences(before, tree_, removed_section_objects(object, section_path)));
            }
        }
    }
    report(records);
    throw_if_failed(failure);
}

bool IniAccessor::stale() {
    const sync::critical_section_lock file(file_lock_);
    return stale_;
}

// Only marks the tree; the file is read by the next operation. Dropping the stamp keeps a late
// notification of an own write from being matched.
void IniAccessor::reload() {
    const sync::critical_section_lock file(file_lock_);
    stale_ = true;
    own_write_.reset();
}

void IniAccessor::stopWatching() {
    // Set first, so that no operation starts the watcher while it is being stopped. From here on
    // tree_may_be_old is true and each write loads the file first, while read does so only when
    // stale_ is set.
    watch_state_ = stopped;
    reload();
    watcher_.stop();
}

void IniAccessor::onFileChanged(bool forced) {
    {
        // A write holds this lock until its stamp is stored, so a notification arriving in the
        // middle of it waits and then finds the stamp. The tree lock isn't needed, as the tree is
        // only marked here.
        const sync::critical_section_lock file(file_lock_);
        if (!stale_) {
            // A forced change skips the stamp check, because a removal or lost records mean that a
            // matching stamp proves nothing.
            if (!forced && own_write_ && files::stamp_of(path_) == own_write_) {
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
    // Signalled for ignored notifications too, and outside the lock, so a woken thread doesn't
    // have to wait for this one.
    if (const HANDLE event = change_event()) {
        SetEvent(event);
    }
}

} // namespace zel::settings_accessor
