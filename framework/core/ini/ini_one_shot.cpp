// ini_one_shot.cpp: single-value INI reads and writes (see ini_one_shot.h).
#include "framework/core/ini/ini_one_shot.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/whole_file.h"
#include "framework/core/ini/ini_file_access.h"
#include "framework/core/ini/ini_text_rules.h"

#include <functional>

namespace zel::ini {

namespace {

// Reads the file, applies the change to the tree's root and, when the change asks for it
// (true), puts the whole new file in place of the old one (files::rewrite_file_whole), the old
// one locked exclusively from reading it on.
bool change_tree(const std::wstring& path, const std::function<bool(section&)>& change, ini_file* result,
                 files::file_stamp* stamp) {
    // Declared outside the callback because the changed tree must outlive the rewrite to be moved
    // into `result`.
    ini_file tree;
    bool stamped = false;
    files::whole_rewrite_rules rules;
    // Locking goes through lock_file, so a conflicting lock is retried within the process-wide
    // budget and then fails with ERROR_LOCK_VIOLATION instead of waiting without limit.
    rules.lock = [](HANDLE file, files::file_range_lock& lock) { return lock_file(file, true, lock); };
    // Runs on the handle of the written file. `stamped` records that the stamp was taken here, so
    // the code after the rewrite does not take it a second time. A failed stamp is passed back as
    // the error code.
    rules.written = [&](HANDLE written) -> DWORD {
        if (stamp == nullptr) {
            return ERROR_SUCCESS;
        }
        const std::optional<files::file_stamp> taken = files::stamp_of(written);
        if (!taken) {
            return GetLastError();
        }
        *stamp = *taken;
        stamped = true;
        return ERROR_SUCCESS;
    };
    // The callback answers in one of three ways: an error code, nothing at all (leave the file
    // alone), or the full new content.
    const DWORD code = files::rewrite_file_whole(
        path,
        [&](const std::optional<std::string>& old) -> files::whole_rewrite {
            try {
                // Missing content is decoded as empty text, so a file that does not exist yet goes
                // through the same steps as an existing one.
                tree.decode(old.value_or(std::string()));
            } catch (const exceptions::error& failure) {
                // The exception carries its own Win32 code, for example ERROR_INVALID_DATA for a
                // section header nested too deep.
                return {.error = static_cast<DWORD>(failure.code())};
            } catch (const std::bad_alloc&) {
                return {.error = ERROR_NOT_ENOUGH_MEMORY};
            }
            // Nothing is judged from a tree that does not hold the file as it stands: a key may
            // read otherwise to the profile functions.
            if (!tree.holds_every_line()) {
                return {.error = ERROR_INVALID_DATA};
            }
            // False from `change` is no failure: the answer without error or content lets
            // change_tree succeed without a rewrite.
            if (!change(tree.root())) {
                return {};
            }
            std::string bytes;
            if (!tree.serialize(bytes)) {
                return {.error = GetLastError()};
            }
            return {.content = std::move(bytes)};
        },
        rules);
    // Left as it stood (nothing to change, or the same bytes again): its stamp is the file's now.
    if (code == ERROR_SUCCESS && !stamped && stamp != nullptr) {
        const std::optional<files::file_stamp> unchanged = files::stamp_of(path);
        if (!unchanged) {
            return finish_with(GetLastError());
        }
        *stamp = *unchanged;
    }
    // On success `result` gets the tree even when nothing was rewritten, and it then holds the
    // file as read. On failure it is not touched.
    if (code == ERROR_SUCCESS && result != nullptr) {
        *result = std::move(tree);
    }
    // The code is set last because the calls before it may change the last error.
    return finish_with(code);
}

// change_tree on one section, created when missing.
bool change_file(const std::wstring& path, const std::wstring& section_path,
                 const std::function<void(section&)>& change, ini_file* result, files::file_stamp* stamp) {
    // The callback returns true whatever `change` did, so the tree is serialized even when the
    // values are the same as before.
    return change_tree(
        path,
        [&](section& root) {
            change(root.get_or_create_section(section_path));
            return true;
        },
        result, stamp);
}

// Shared by the string and number writers. The checks keep the text readable as the same data: a
// key "a=b" with the value "1" would be stored as "a=b=1" and read back as key "a" with the value
// "b=1", since lines split at the first '='.
bool write_value(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                 const std::wstring& value, ini_file* result, files::file_stamp* stamp) {
    if (!is_writable_section_name(section_path) || !is_writable_key(key) || !is_writable_value(value)) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    return change_file(path, section_path, [&](section& target) { target[key] = value; }, result, stamp);
}

} // namespace

std::int32_t read_int(const std::wstring& path, const std::wstring& section_path, const std::wstring& key) {
    // Clears a code left by an earlier call, which the caller could otherwise take for the outcome
    // of this read.
    SetLastError(ERROR_SUCCESS);
    ini_file tree;
    // A stored 0 and a failed load return the same number; only the last error tells them apart.
    if (!tree.load(path)) {
        return 0;
    }
    return tree.root().find_section(section_path).get_int(key, 0);
}

// Each call loads and parses the whole file, so a caller that needs several values does less work
// with one ini_file of its own.
std::wstring read_string(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                         const std::wstring& default_value) {
    SetLastError(ERROR_SUCCESS);
    ini_file tree;
    if (!tree.load(path)) {
        return default_value;
    }
    return tree.root().find_section(section_path).get_string(key, default_value);
}

// The number is stored as decimal text. read_int returns 32 bits, so a value such as 5000000000
// can be written here but does not fit what read_int returns.
bool write_int64(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                 std::int64_t value, ini_file* result, files::file_stamp* stamp) {
    return write_value(path, section_path, key, std::to_wstring(value), result, stamp);
}

bool write_string(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                  const std::wstring& value, ini_file* result, files::file_stamp* stamp) {
    return write_value(path, section_path, key, value, result, stamp);
}

bool write_string_if_empty(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                           const std::wstring& value, std::wstring& held) {
    if (!is_writable_section_name(section_path) || !is_writable_key(key) || !is_writable_value(value)) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    std::wstring found;
    const bool done = change_tree(
        path,
        [&](section& root) {
            // Looked up with find_section, which leaves the tree as it is; the section is created
            // only once the value is known to be needed.
            const std::wstring stored = root.find_section(section_path).get_string(key, L"");
            // Emptiness is judged on the profile functions' reading, so a stored value of blanks
            // alone counts as empty and is replaced.
            found = profile_reading_of_value(stored);
            if (!found.empty()) {
                return false;
            }
            root.get_or_create_section(section_path)[key] = value;
            found = value;
            return true;
        },
        nullptr, nullptr);
    // `done` is true both when the value was stored and when one was found, and `found` holds the
    // right text in either case. After a failure `held` keeps its old content.
    if (done) {
        held = std::move(found);
    }
    return done;
}

bool delete_key(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                ini_file* result, files::file_stamp* stamp) {
    // Only the section name is checked, because change_file may create that section and write its
    // header. The key is merely erased and never written.
    if (!is_writable_section_name(section_path)) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    return change_file(path, section_path, [&](section& target) { target.erase_value(key); }, result, stamp);
}

bool delete_section(const std::wstring& path, const std::wstring& section_path, ini_file* result,
                    files::file_stamp* stamp) {
    if (!is_writable_section_name(section_path)) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    // Uses change_tree directly, since change_file would first create the very section that is to
    // be removed.
    return change_tree(
        path,
        [&](section& root) {
            // Walk to the parent without creating anything: a section that is gone stays gone.
            section* parent = &root;
            std::wstring_view rest = section_path;
            // Each turn goes down one level and cuts that name off `rest`. For "a.b.c" it enters
            // "a", then "b", and stops with "c" left, to be erased from the children of "b". A
            // path without a dot skips the loop, and the parent is the root.
            for (std::size_t dot = rest.find(L'.'); dot != std::wstring_view::npos; dot = rest.find(L'.')) {
                const auto child = parent->find_child(rest.substr(0, dot));
                if (child == parent->children().end()) {
                    // A missing parent means there is nothing to delete, which counts as success.
                    return true;
                }
                parent = &child->second;
                rest.remove_prefix(dot + 1);
            }
            if (const auto target = parent->find_child(rest); target != parent->children().end()) {
                // Erasing the child drops its whole subtree. `parent` points into the tree and
                // stays valid up to here because the walk adds and removes nothing.
                parent->children().erase(target);
            }
            return true;
        },
        result, stamp);
}

} // namespace zel::ini
