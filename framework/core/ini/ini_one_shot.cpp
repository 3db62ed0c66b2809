// ini_one_shot.cpp: single-value INI reads and writes (see ini_one_shot.h).
#include "framework/core/ini/ini_one_shot.h"

#include "framework/core/ini/ini_file_access.h"
#include "framework/core/ini/ini_text_rules.h"

#include <functional>

namespace zel::ini {

namespace {

// Reads the file under an exclusive lock, applies the change to the tree's root and, when the
// change asks for it (true), rewrites the file from its start, all through one handle.
bool change_tree(const std::wstring& path, const std::function<bool(section&)>& change, ini_file* result,
                 files::file_stamp* stamp) {
    const DWORD code = [&]() -> DWORD {
        const win::unique_handle file = open_own_file(path, FILE_READ_DATA | FILE_WRITE_DATA, 0, false);
        if (!file) {
            return GetLastError();
        }
        files::file_range_lock lock;
        if (!lock_file(file.get(), true, lock)) {
            return GetLastError();
        }
        ini_file tree;
        if (!tree.read(file.get())) {
            return GetLastError();
        }
        // Nothing is judged from a tree that does not hold the file as it stands: a key may read
        // otherwise to the profile functions.
        if (!tree.holds_every_line()) {
            return ERROR_INVALID_DATA;
        }
        if (change(tree.root())) {
            const LARGE_INTEGER start{};
            if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !tree.write(file.get())) {
                return GetLastError();
            }
        }
        if (stamp != nullptr) {
            const std::optional<files::file_stamp> written = files::stamp_of(file.get());
            if (!written) {
                return GetLastError();
            }
            *stamp = *written;
        }
        if (result != nullptr) {
            *result = std::move(tree);
        }
        return ERROR_SUCCESS;
    }();
    return finish_with(code);
}

// change_tree on one section, created when missing.
bool change_file(const std::wstring& path, const std::wstring& section_path,
                 const std::function<void(section&)>& change, ini_file* result, files::file_stamp* stamp) {
    return change_tree(
        path,
        [&](section& root) {
            change(root.get_or_create_section(section_path));
            return true;
        },
        result, stamp);
}

bool write_value(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                 const std::wstring& value, ini_file* result, files::file_stamp* stamp) {
    if (!is_writable_section_name(section_path) || !is_writable_key(key) || !is_writable_value(value)) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    return change_file(path, section_path, [&](section& target) { target[key] = value; }, result, stamp);
}

} // namespace

std::int32_t read_int(const std::wstring& path, const std::wstring& section_path, const std::wstring& key) {
    SetLastError(ERROR_SUCCESS);
    ini_file tree;
    if (!tree.load(path)) {
        return 0;
    }
    return tree.root().find_section(section_path).get_int(key, 0);
}

std::wstring read_string(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                         const std::wstring& default_value) {
    SetLastError(ERROR_SUCCESS);
    ini_file tree;
    if (!tree.load(path)) {
        return default_value;
    }
    return tree.root().find_section(section_path).get_string(key, default_value);
}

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
            const std::wstring stored = root.find_section(section_path).get_string(key, L"");
            found = profile_reading_of_value(stored);
            if (!found.empty()) {
                return false;
            }
            root.get_or_create_section(section_path)[key] = value;
            found = value;
            return true;
        },
        nullptr, nullptr);
    if (done) {
        held = std::move(found);
    }
    return done;
}

bool delete_key(const std::wstring& path, const std::wstring& section_path, const std::wstring& key,
                ini_file* result, files::file_stamp* stamp) {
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
    return change_tree(
        path,
        [&](section& root) {
            // Walk to the parent without creating anything: a section that is gone stays gone.
            section* parent = &root;
            std::wstring_view rest = section_path;
            for (std::size_t dot = rest.find(L'.'); dot != std::wstring_view::npos; dot = rest.find(L'.')) {
                const auto child = parent->find_child(rest.substr(0, dot));
                if (child == parent->children().end()) {
                    return true;
                }
                parent = &child->second;
                rest.remove_prefix(dot + 1);
            }
            if (const auto target = parent->find_child(rest); target != parent->children().end()) {
                parent->children().erase(target);
            }
            return true;
        },
        result, stamp);
}

} // namespace zel::ini
