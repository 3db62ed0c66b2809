// script_environment.cpp: script variables and placeholder expansion (see script_environment.h).
#include "support/collection/script/script_environment.h"

#include "support/collection/script/product_placeholder_values.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/lifetime/shared_singleton.h"
#include "framework/core/text/string_conversion.h"
#include "framework/core/text/string_replace.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <shlobj.h>
#include <windows.h>

namespace zel::support_fwk {

namespace {

constexpr DWORD first_expansion_buffer = 4096;

struct shell_folder_row {
    std::wstring_view placeholder;
    int csidl;
};

constexpr std::array<shell_folder_row, 2> shell_folder_rows{{
    {L"%CSIDL_COMMON_APPDATA%", CSIDL_COMMON_APPDATA},
    {L"%CSIDL_LOCAL_APPDATA%", CSIDL_LOCAL_APPDATA},
}};

// The shell folders, looked up once per process; a folder that cannot be found is empty.
const std::array<std::wstring, 2>& shell_folder_values() {
    static const std::array<std::wstring, 2> values = [] {
        std::array<std::wstring, 2> found;
        for (size_t i = 0; i < shell_folder_rows.size(); ++i) {
            try {
                found[i] = files::get_shell_folder_path(shell_folder_rows[i].csidl);
            } catch (const exceptions::error&) {
            }
        }
        return found;
    }();
    return values;
}

void replace_shell_folders(std::wstring& text) {
    const auto& folders = shell_folder_values();
    for (size_t i = 0; i < shell_folder_rows.size(); ++i) {
        strings::replace_all(text, shell_folder_rows[i].placeholder, folders[i]);
    }
}

std::wstring without_quotes(std::wstring value) {
    value.erase(std::remove(value.begin(), value.end(), L'"'), value.end());
    return value;
}

bool is_ascii_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "C:\..." or "\\server\...": a path that leads to the same place whatever the current drive
// and folder.
bool is_full_path(std::wstring_view path) {
    const bool drive = path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == L':' && path[2] == L'\\';
    return drive || path.starts_with(L"\\\\");
}

} // namespace

const std::array<product_placeholder_row, 7>& product_placeholders() noexcept {
    static constexpr std::array<product_placeholder_row, 7> rows{{
        {product_placeholder::company_data_directory, L"%ZelCompanyDataDirectory%"},
        {product_placeholder::company_registry_subkey, L"%ZelCompanyRegistrySubkey%"},
        {product_placeholder::data_directory, L"%ZelDataDirectory%"},
        {product_placeholder::persistent_registry_subkey, L"%ZelPersistentRegistrySubkey%"},
        {product_placeholder::program_directory_root, L"%ZelProgramDirectoryRoot%"},
        {product_placeholder::program_directory_native, L"%ZelProgramDirectoryNative%"},
        {product_placeholder::persistent_data_path, L"%ZelPersistentDataPath%"},
    }};
    return rows;
}

std::wstring expandEnvironmentStrings(const std::wstring& text) {
    std::vector<wchar_t> buffer(first_expansion_buffer, L'\0');
    for (;;) {
        const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (needed == 0) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()), "unable to expand %s",
                                    to_narrow(text).c_str());
        }
        if (needed <= buffer.size()) {
            return std::wstring(buffer.data());
        }
        buffer.assign(needed, L'\0');
    }
}

std::shared_ptr<Environment> Environment::instance() {
    static constinit lifetime::shared_singleton<Environment> holder;
    return holder.get();
}

Environment::Environment() : product_values_(std::make_shared<installed_product_values>()) {}

void Environment::setVariable(const wchar_t* name, std::wstring value) {
    if (name == nullptr) {
        return;
    }
    const std::lock_guard guard(lock_);
    variables_[name] = std::move(value);
}

std::optional<std::wstring> Environment::variable(const wchar_t* name) const {
    const std::lock_guard guard(lock_);
    const auto found = variables_.find(name ? name : L"");
    if (found == variables_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::wstring Environment::expandSystemPlaceholders(std::wstring_view text) const {
    std::wstring result(text);
    try {
        result = expandEnvironmentStrings(result);
    } catch (const exceptions::error&) {
    }
    replace_shell_folders(result);
    return result;
}

std::wstring Environment::expand(const wchar_t* text) const {
    return expandText(text).text;
}

Environment::path_expansion Environment::expandPath(const wchar_t* text) const {
    path_expansion result = expandText(text);
    // A path that begins with a placeholder lies where the placeholder's value leads. An empty or
    // relative value (a product folder the registry leaves empty, a shell folder the system cannot
    // find) would lead to the root or the folder of the current drive instead, which hold nothing
    // of the product's.
    const std::wstring_view written(text != nullptr ? text : L"");
    if (written.starts_with(L'%') && !is_full_path(result.text)) {
        const std::wstring placeholder(written.substr(0, written.find(L'%', 1) + 1));
        throw exceptions::error(ERROR_BAD_PATHNAME,
                                to_narrow(placeholder) + " names no folder: '" + to_narrow(text) + "' is not read");
    }
    return result;
}

Environment::path_expansion Environment::expandText(const wchar_t* text) const {
    path_expansion result;
    if (text == nullptr) {
        return result;
    }
    std::wstring& expanded = result.text;
    const auto holds = [&](std::wstring_view name) { return expanded.find(name) != std::wstring::npos; };
    const auto insert = [&](std::wstring_view name, const std::wstring& value) {
        strings::replace_all(expanded, name, value);
        result.value_wildcards = result.value_wildcards || value.find_first_of(L"*?") != std::wstring::npos;
    };
    expanded = expandEnvironmentStrings(text);
    replace_shell_folders(expanded);
    {
        const std::lock_guard guard(lock_);
        for (const auto& [name, value] : variables_) {
            if (holds(name)) {
                insert(name, without_quotes(value));
            }
        }
    }
    const std::shared_ptr<product_values_ifc> product = productValues();
    for (const product_placeholder_row& row : product_placeholders()) {
        if (holds(row.text)) {
            insert(row.text, product->value(row.which));
        }
    }
    if (expanded.find(L'%') != std::wstring::npos) {
        throw exceptions::error(exceptions::no_code, "unable to expand %s", to_narrow(expanded).c_str());
    }
    return result;
}

void Environment::setProductValues(std::shared_ptr<product_values_ifc> values) {
    const std::lock_guard guard(lock_);
    product_values_ = values ? std::move(values) : std::make_shared<installed_product_values>();
}

std::shared_ptr<product_values_ifc> Environment::productValues() const {
    const std::lock_guard guard(lock_);
    return product_values_;
}

} // namespace zel::support_fwk
