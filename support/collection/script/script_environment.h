// script_environment.h: the script variables and the expansion of script texts.
//
// Paths and command lines of the collection script carry placeholders. expand replaces, in
// this order: Windows environment variables ("%SystemRoot%"), the shell folders
// "%CSIDL_COMMON_APPDATA%" and "%CSIDL_LOCAL_APPDATA%", the script variables (names stored
// with their percent signs, values without their double quotes), and the product placeholders
// ("%ZelDataDirectory%" ...). Only the script's own text is read for placeholders, in one pass
// from left to right: what a placeholder puts in is text, and a '%' in it (a user's profile
// "D:\Users\Zoe 100%", a folder or a registry value) is never taken for a placeholder, nor is
// its text replaced again. A '%' of the script's own text that opens no known placeholder
// refuses the text with zel::exceptions::error "unable to expand %s" (code -1).
//
// A product placeholder is looked up only when the text holds it, so a product folder that
// cannot be found fails the texts that use it and no others. The values come from the installed
// product (product_placeholder_values.h); tests hand in their own product_values_ifc.
//
// The variable table is shared by the thread that walks the script (which stores variables)
// and the worker threads that expand texts; one lock keeps them apart.
//
//   auto environment = zel::support_fwk::Environment::instance();
//   environment->setVariable(L"%RegMinidumpDir%", L"C:\\Windows\\Minidump");
//   std::wstring path = environment->expand(L"%RegMinidumpDir%\\*.dmp");
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zel::support_fwk {

// The product placeholders, in the order expand replaces them.
enum class product_placeholder {
    company_data_directory,     // "%ZelCompanyDataDirectory%"
    company_registry_subkey,    // "%ZelCompanyRegistrySubkey%"
    data_directory,             // "%ZelDataDirectory%"
    persistent_registry_subkey, // "%ZelPersistentRegistrySubkey%"
    program_directory_root,     // "%ZelProgramDirectoryRoot%"
    program_directory_native,   // "%ZelProgramDirectoryNative%"
    persistent_data_path,       // "%ZelPersistentDataPath%"
};

struct product_placeholder_row {
    product_placeholder which;
    std::wstring_view text;
};

const std::array<product_placeholder_row, 7>& product_placeholders() noexcept;

// The product's answers for its placeholders. The persistent data path is read once per
// process; the folders and subkeys are asked on every expansion that needs them.
class product_values_ifc {
public:
    virtual ~product_values_ifc() = default;
    // Throws zel::exceptions::error when the product cannot tell the value.
    virtual std::wstring value(product_placeholder which) = 0;
};

// A placeholder's value, and whether it came from a script variable or a product placeholder
// (read from the registry or the product), whose wildcards are no pattern of the script.
struct placeholder_value {
    std::wstring text;
    bool from_value = false;
};

// The value for a placeholder written with its signs ("%SystemRoot%"); none when unknown.
using placeholder_lookup = std::function<std::optional<placeholder_value>(std::wstring_view placeholder)>;

struct placeholder_expansion {
    std::wstring text;
    bool value_wildcards = false;
    bool unexpanded = false; // a '%' of the text opened no known placeholder (it is kept)
};

// Replaces each "%name%" of the text that the lookup knows, left to right; inserted values are
// not read again.
placeholder_expansion expand_placeholders(std::wstring_view text, const placeholder_lookup& lookup);

class Environment {
public:
    // The process-wide object, made on first use; zel::exceptions::fatal "Singleton already
    // destroyed" during static clean-up at exit.
    static std::shared_ptr<Environment> instance();

    Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Stores the value under the name exactly as given (percent signs included), replacing an
    // earlier value.
    void setVariable(const wchar_t* name, std::wstring value);
    std::optional<std::wstring> variable(const wchar_t* name) const;

    // The expanded text (empty for null), or "unable to expand %s" (code -1).
    std::wstring expand(const wchar_t* text) const;

    // What expand gives for a path that is then read (matched against files, listed), in its
    // plain form (plain_path, path_text.h: forward slashes, the namespace's prefix "\\?\" or
    // "\\.\" and doubled or trailing separators name the same path as its plain form), and
    // whether a value put into it (a script variable's or a product placeholder's, read from the
    // registry) holds '*' or '?' (the namespace's prefix aside). Such a character is part of the
    // value's name, not a pattern of the script. A path that begins with a placeholder must come
    // out as a full path ("C:\..." or "\\server\..."): one whose first placeholder names no folder
    // (an empty or relative value, a shell folder the system cannot find) would be read on the
    // current drive, and is refused with zel::exceptions::error 161 (ERROR_BAD_PATHNAME) naming
    // the placeholder.
    struct path_expansion {
        std::wstring text;
        bool value_wildcards = false;
    };
    path_expansion expandPath(const wchar_t* text) const;

    // Only the environment variables and the shell folders: what a variable's own value may
    // carry when it is stored. Never throws for what it cannot replace.
    std::wstring expandSystemPlaceholders(std::wstring_view text) const;

    // Who answers the product placeholders; null restores the installed product.
    void setProductValues(std::shared_ptr<product_values_ifc> values);

private:
    path_expansion expandText(const wchar_t* text) const;
    // A system placeholder, a script variable or a product placeholder, in that order.
    std::optional<placeholder_value> scriptPlaceholderValue(std::wstring_view name) const;
    std::shared_ptr<product_values_ifc> productValues() const;

    mutable std::mutex lock_;
    std::unordered_map<std::wstring, std::wstring> variables_;
    std::shared_ptr<product_values_ifc> product_values_;
};

// ExpandEnvironmentStringsW without a length limit: a result longer than the first buffer
// (4096 characters) is expanded again into a buffer of the size the system asked for.
std::wstring expandEnvironmentStrings(const std::wstring& text);

} // namespace zel::support_fwk
