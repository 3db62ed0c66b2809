// task_properties.cpp: see task_properties.h.
#include "framework/settings/tasks/task_properties.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/settings_log.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace zel::settings {

namespace {

// Reads and writes the settings of one task by replacing the wildcard in a property path with the
// task's GUID and passing the path to the typed access. Reads first look up the default under the
// wildcard path, and only then substitute and ask for the stored value; writes substitute without
// consulting the defaults. String operations also translate between resource references and
// resource texts. Exceptions thrown inside an operation are turned into result codes by a common
// wrapper.
constexpr const wchar_t* resource_prefix = L"*@";
constexpr std::uint32_t first_resource_id = 1000;
// Counted in characters with the terminator, so resource texts of up to 511 characters can be
// matched.
constexpr int resource_buffer_size = 512;

// Looks only at the property name, so the answer is the same before the wildcard is replaced, as
// when writing, and after it, as when reading.
bool may_refer_to_resource(const PropertyPath& path) {
    return path.property == L"Label" || path.property == L"Comment";
}

// The path with the task's GUID in place of the wildcard object.
void substitute_task(PropertyPath& path, const wchar_t* task) {
    if (path.object != task_guid_wildcard) {
        throw exceptions::property_error(87, "Task wildcard not found in property path");
    }
    path.object = task;
    path.ClearFullText();
}

// Logs a failure and gives its code; a failure without one is never reported as success.
std::uint32_t report(const std::exception& e, const char* text) {
    log_exception(settings_tag, e, text);
    if (const auto* error = dynamic_cast<const exceptions::error*>(&e)) {
        return static_cast<std::uint32_t>(error->code());
    }
    const DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? code : ERROR_INTERNAL_ERROR;
}

// Runs the operation and passes its code through unlogged; only a thrown std::exception is logged
// and converted. Exceptions of other types are not caught here.
template <class Operation>
std::uint32_t reported(const char* text, Operation operation) {
    try {
        return operation();
    } catch (const std::exception& e) {
        return report(e, text);
    }
}

} // namespace

// Both objects are held by reference and must outlive this one.
TaskProperties::TaskProperties(TypedPropertyAccess& typed, PropertyDefaults& defaults)
    : typed_(typed), defaults_(defaults) {}

// Fills value with the default, lets the typed read replace it, then copies it to the buffer or
// loads the resource it refers to. Without a default the result is not_found and the buffer holds
// an empty string.
std::uint32_t TaskProperties::GetTaskString(HMODULE module, const wchar_t* task, const wchar_t* path_text,
                                            wchar_t* buffer, std::uint32_t size) {
    return reported("Error getting task property", [&]() -> std::uint32_t {
        if (buffer == nullptr || size == 0 || task == nullptr || path_text == nullptr) {
            throw exceptions::property_error(87, "missing argument");
        }
        VelmoraPropertyPath path(path_text);
        std::wstring value;
        std::uint32_t result = result_code::not_found;
        // This lookup needs the wildcard still in the path. When it finds no default, the
        // substitution is skipped too, so a path that lacks both default and wildcard gives
        // not_found, not 87.
        if (defaults_.GetDefaultString(path, value)) {
            substitute_task(path, task);
            result = typed_.GetStringByPath(path, value);
            // Nothing stored for this task is no failure, because the default serves instead. This
            // relies on the typed read leaving value alone when it finds nothing.
            if (result == result_code::not_found) {
                result = result_code::success;
            }
        }
        // One place is kept for the terminator; size is at least 1 here, so the subtraction cannot
        // wrap. With size 4, "abcdef" is copied as "abc".
        const std::size_t copied = std::min<std::size_t>(value.size(), size - 1);
        std::copy_n(value.c_str(), copied, buffer);
        buffer[copied] = L'\0';
        buffer[size - 1] = L'\0';
        // Tests the whole value, not the possibly shortened copy in the buffer. For "*@1003" the
        // two prefix characters are skipped and string 1003 is loaded over the copied text.
        if (value.size() > 1 && value.rfind(resource_prefix, 0) == 0 && may_refer_to_resource(path)) {
            const auto id = static_cast<UINT>(std::wcstoul(value.c_str() + 2, nullptr, 10));
            LoadStringW(module, id, buffer, static_cast<int>(size));
        }
        // Checked last, so a caller that gets 122 still finds terminated text in the buffer.
        if (value.size() >= size) {
            throw exceptions::property_error(122, "value longer than the buffer");
        }
        return result;
    });
}

// Works like the string read, with the number fetched as 64 bits and its low 32 bits returned:
// 4294967301 arrives as 5. Without a default it stores 0 and returns not_found; when an exception
// is thrown, *value is not written.
std::uint32_t TaskProperties::GetTaskInt32(HMODULE, const wchar_t* task, const wchar_t* path_text,
                                           std::int32_t* value) {
    return reported("Error getting task property", [&]() -> std::uint32_t {
        if (value == nullptr || task == nullptr || path_text == nullptr) {
            throw exceptions::property_error(87, "missing argument");
        }
        VelmoraPropertyPath path(path_text);
        std::int64_t number = 0;
        std::uint32_t result = result_code::not_found;
        if (defaults_.GetDefaultInt64(path, number)) {
            substitute_task(path, task);
            result = typed_.GetInt64ByPath(path, number);
            if (result == result_code::not_found) {
                result = result_code::success;
            }
        }
        *value = static_cast<std::int32_t>(static_cast<std::uint64_t>(number) & 0xFFFFFFFFu);
        return result;
    });
}

std::uint32_t TaskProperties::SetTaskString(HMODULE module, const wchar_t* task, const wchar_t* path_text,
                                            const wchar_t* value) {
    // Checked outside the wrapper, so a missing argument is returned without a log entry.
    if (task == nullptr || path_text == nullptr || value == nullptr) {
        return result_code::invalid_argument;
    }
    return reported("Error setting task property", [&]() -> std::uint32_t {
        VelmoraPropertyPath path(path_text);
        std::wstring stored = value;
        if (may_refer_to_resource(path)) {
            wchar_t text[resource_buffer_size];
            // The scan ends at the first id without a string, so texts behind a gap in the
            // numbering are not found. If 1001 is the first string equal to the text, "*@1001" is
            // stored; with duplicates the lowest id wins.
            for (std::uint32_t id = first_resource_id;; ++id) {
                const int length = LoadStringW(module, id, text, resource_buffer_size);
                if (length <= 0) {
                    break;
                }
                if (stored == std::wstring(text, static_cast<std::size_t>(length))) {
                    stored = resource_prefix + std::to_wstring(id);
                    break;
                }
            }
        }
        substitute_task(path, task);
        return typed_.SetStringByPath(path, stored);
    });
}

// No default is looked up, so a path without one is still passed on to the typed access.
std::uint32_t TaskProperties::SetTaskInt32(HMODULE, const wchar_t* task, const wchar_t* path_text,
                                           std::int32_t value) {
    return reported("Error setting task property", [&]() -> std::uint32_t {
        if (task == nullptr || path_text == nullptr) {
            throw exceptions::property_error(87, "missing argument");
        }
        VelmoraPropertyPath path(path_text);
        substitute_task(path, task);
        return typed_.SetInt32ByPath(path, value);
    });
}

} // namespace zel::settings
