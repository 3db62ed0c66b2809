// ini_foreign.cpp: another program's INI file read through the door (see ini_foreign.h).
#include "framework/core/ini/ini_foreign.h"

#include "framework/core/files/foreign_file.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_file_access.h"
#include "framework/core/ini/ini_text_rules.h"

namespace zel::ini {

namespace {

// The file through the door, waiting while another program holds it without sharing.
files::foreign_file open_foreign_ini(const std::wstring& path, const std::wstring& folder) {
    // Copied once, so a scoped_retry_policy that comes or goes during the loop does not change the
    // budget of this call. With the default budget a file held throughout costs 50 pauses of 100
    // ms, about 5 seconds, as the last failure is followed by a pause too.
    const retry_policy policy = current_retry_policy();
    files::foreign_file opened;
    for (unsigned attempt = 0; attempt < policy.attempts; ++attempt) {
        opened = files::open_foreign_file(path, folder, files::foreign_use::read);
        // The door hands its code back in the result, so the loop tests that field, where
        // retry_while_busy would test GetLastError(). Another code than a sharing violation ends
        // the loop at once.
        if (opened.file || opened.error != ERROR_SHARING_VIOLATION) {
            break;
        }
        Sleep(policy.pause_ms);
    }
    return opened;
}

} // namespace

bool read_foreign_ini(const std::wstring& path, const std::wstring& folder, ini_file& tree) {
    const files::foreign_file opened = open_foreign_ini(path, folder);
    if (!opened.file) {
        return finish_with(opened.error);
    }
    // Read into a local tree first: the caller's tree is replaced only after the whole read
    // succeeded.
    ini_file read;
    if (!read.read(opened.file.get(), reading::as_profile_functions)) {
        return false;
    }
    tree = std::move(read);
    return finish_with(ERROR_SUCCESS);
}

std::wstring read_foreign_string(const std::wstring& path, const std::wstring& folder, const std::wstring& section_path,
                                 const std::wstring& key, const std::wstring& default_value) {
    ini_file tree;
    if (!read_foreign_ini(path, folder, tree)) {
        return default_value;
    }
    return tree.root().find_section(section_path).get_string(key, default_value);
}

std::int32_t read_foreign_int(const std::wstring& path, const std::wstring& folder, const std::wstring& section_path,
                              const std::wstring& key, std::int32_t default_value) {
    ini_file tree;
    if (!read_foreign_ini(path, folder, tree)) {
        return default_value;
    }
    return tree.root().find_section(section_path).get_int(key, default_value);
}

// The names and the value are checked before the door is opened. The decision and the new content
// both come from the callback, which sees the old bytes that the rewrite replaces.
bool write_foreign_string_if_empty(const std::wstring& path, const std::wstring& folder,
                                   const std::wstring& section_path, const std::wstring& key, const std::wstring& value,
                                   std::wstring& held) {
    if (!is_writable_section_name(section_path) || !is_writable_key(key) || !is_writable_value(value)) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    std::wstring found;
    const DWORD code = files::write_foreign_file(path, folder, files::missing_folders::fail, [&](const std::optional<std::string>& old) {
        ini_file tree;
        // Without old content decode is skipped, and a file made new is then serialized in this
        // encoding.
        tree.set_encoding(encoding::utf8);
        try {
            if (old) {
                tree.decode(*old);
            }
        } catch (const exceptions::detail::base&) {
            // The exception ends here as a code, so write_foreign_file gets a refusal without
            // content instead of an exception passing through it.
            return files::whole_rewrite{ERROR_INVALID_DATA, std::nullopt};
        }
        found = profile_reading_of_value(tree.root().find_section(section_path).get_string(key, L""));
        if (!found.empty()) {
            // No error and no content: the file stays as it is, the call succeeds, and `found`
            // carries the present value to the caller.
            return files::whole_rewrite{};
        }
        tree.root().get_or_create_section(section_path)[key] = value;
        std::string bytes;
        // A tree that lost a line, such as one starting with '#' or one without '=', must not
        // become the new file, so the check stands before any bytes are handed over.
        if (!tree.holds_every_line() || !tree.serialize(bytes)) {
            return files::whole_rewrite{ERROR_INVALID_DATA, std::nullopt};
        }
        found = value;
        return files::whole_rewrite{ERROR_SUCCESS, std::move(bytes)};
    });
    // `held` is assigned only on success; after a failure the caller's string is unchanged.
    if (code == ERROR_SUCCESS) {
        held = std::move(found);
    }
    return finish_with(code);
}

} // namespace zel::ini
