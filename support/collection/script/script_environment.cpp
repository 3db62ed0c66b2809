// script_environment.cpp: script variables and placeholder expansion (see script_environment.h).
#include "support/collection/script/script_environment.h"

#include "support/collection/script/product_placeholder_values.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/lifetime/shared_singleton.h"
#include "framework/core/text/string_conversion.h"

#include <algorithm>
#include <optional>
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

std::optional<std::wstring> environment_variable(std::wstring_view name) {
    const std::wstring key(name);
    const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt; // not set (a variable set empty is asked with a size of 1)
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), needed);
    if (length >= needed) {
        return std::nullopt; // changed meanwhile to a longer value: asked no further
    }
    value.resize(length);
    return value;
}

// An environment variable ("%SystemRoot%", the name between the signs) or a shell folder; the
// environment first, as the system's expansion came before the shell folders.
std::optional<placeholder_value> system_placeholder_value(std::wstring_view placeholder) {
    if (placeholder.size() > 2) {
        if (std::optional<std::wstring> value = environment_variable(placeholder.substr(1, placeholder.size() - 2))) {
            return placeholder_value{std::move(*value), false};
        }
    }
    for (size_t i = 0; i < shell_folder_rows.size(); ++i) {
        if (placeholder == shell_folder_rows[i].placeholder) {
            return placeholder_value{shell_folder_values()[i], false};
        }
    }
    return std::nullopt;
}

} // namespace

placeholder_expansion expand_placeholders(std::wstring_view text, const placeholder_lookup& lookup) {
    placeholder_expansion result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(L'%', at);
        if (open == std::wstring_view::npos) {
            break;
        }
        result.text.append(text.substr(at, open - at));
        const size_t close = text.find(L'%', open + 1);
        const std::optional<placeholder_value> value =
            close != std::wstring_view::npos ? lookup(text.substr(open, close - open + 1)) : std::nullopt;
        if (!value) {
            // Not a placeholder: the sign stays, and the next one may open one, as the system's
            // expansion of environment strings reads it.
            result.text += L'%';
            result.unexpanded = true;
            at = open + 1;
            continue;
        }
        // The value is text: a sign or a wildcard in it is never read as part of the script.
        result.text += value->text;
        // A value that names a path in the system's namespace ("\\?\C:\...") holds no wildcard there.
        result.value_wildcards =
            result.value_wildcards ||
            (value->from_value && files::plain_path(value->text).find_first_of(L"*?") != std::wstring::npos);
        at = close + 1;
    }
    if (at < text.size()) {
        result.text.append(text.substr(at));
    }
    return result;
}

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
    return expand_placeholders(text, [](std::wstring_view name) { return system_placeholder_value(name); }).text;
}

std::wstring Environment::expand(const wchar_t* text) const {
    return expandText(text).text;
}

Environment::path_expansion Environment::expandPath(const wchar_t* text) const {
    path_expansion result = expandText(text);
    // One path, however its parts were written (a product folder in forward slashes, with the
    // namespace's prefix or a trailing separator): every rule below and every reader after judges
    // its plain form.
    result.text = files::plain_path(result.text);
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

std::optional<placeholder_value> Environment::scriptPlaceholderValue(std::wstring_view name) const {
    if (std::optional<placeholder_value> system = system_placeholder_value(name)) {
        return system;
    }
    {
        const std::lock_guard guard(lock_);
        const auto found = variables_.find(std::wstring(name));
        if (found != variables_.end()) {
            return placeholder_value{without_quotes(found->second), true};
        }
    }
    for (const product_placeholder_row& row : product_placeholders()) {
        if (name == row.text) {
            return placeholder_value{productValues()->value(row.which), true};
        }
    }
    return std::nullopt;
}

Environment::path_expansion Environment::expandText(const wchar_t* text) const {
    if (text == nullptr) {
        return {};
    }
    const placeholder_expansion expanded =
        expand_placeholders(text, [this](std::wstring_view name) { return scriptPlaceholderValue(name); });
    if (expanded.unexpanded) {
        throw exceptions::error(exceptions::no_code, "unable to expand %s", to_narrow(expanded.text).c_str());
    }
    return {expanded.text, expanded.value_wildcards};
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
