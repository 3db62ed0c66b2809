// settings_module_reads.cpp: the settings module's reads: by path, by text, of ini files by
// name, and the value-or-default reads.
#include "framework/settings/module/settings_module.h"

#include "framework/settings/module/operation_guard.h"
#include "framework/settings/paths/property_error.h"

namespace zel::settings {

namespace {

// The check has to come before a std::wstring is made of the text, as constructing one from a null
// pointer is undefined.
const wchar_t* checked_text(const wchar_t* text) {
    if (text == nullptr) {
        throw exceptions::property_error(87, "Property path cannot be null");
    }
    return text;
}

} // namespace

// Both branches return a plain PropertyPath, so callers need not know which rule read the text. A
// null text throws under either rule, which is why the reads below call this inside guarded.
PropertyPath SettingsModule::parse_by_module_rule(const wchar_t* text) const {
    if (integration_) {
        return VelmoraPropertyPath(checked_text(text));
    }
    return PropertyPath(std::wstring(checked_text(text)));
}

// The pointers are passed on unchecked: callers refuse a null file or section first, and either
// refuse a null key or replace it with an empty one.
PhysicalPropertyPath SettingsModule::ini_file_location(const wchar_t* file, const wchar_t* section,
                                                       const wchar_t* key) const {
    return PhysicalPropertyPath(store_type::ini_file, file, section, key);
}

// This and the other path reads below work on a copy, so the caller's const path stays as it is
// whatever the typed access does with its argument.
std::uint32_t SettingsModule::GetStringList(const PropertyPath& path, StringList& value) {
    return guarded(read_failure_text, [&] {
        PropertyPath read(path);
        return typed_->GetStringListByPath(read, value);
    });
}

std::uint32_t SettingsModule::GetString(const PropertyPath& path, std::wstring& value) {
    return guarded(read_failure_text, [&] {
        PropertyPath read(path);
        return typed_->GetStringByPath(read, value);
    });
}

// The buffer is written only after a successful read; when the read fails, its code is returned
// and the buffer keeps its contents. After a successful read the result is that of the copy.
std::uint32_t SettingsModule::GetStringBuffer(const PropertyPath& path, wchar_t* buffer, std::uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return result_code::invalid_argument;
    }
    std::wstring text;
    const std::uint32_t result = GetString(path, text);
    return result == result_code::success ? copy_to_buffer(text, buffer, size) : result;
}

std::uint32_t SettingsModule::GetInt64(const PropertyPath& path, std::int64_t& value) {
    return guarded(read_failure_text, [&] {
        PropertyPath read(path);
        return typed_->GetInt64ByPath(read, value);
    });
}

std::uint32_t SettingsModule::GetInt32(const PropertyPath& path, std::int32_t& value) {
    return guarded(read_failure_text, [&] {
        PropertyPath read(path);
        return typed_->GetInt32ByPath(read, value);
    });
}

std::uint32_t SettingsModule::GetBool(const PropertyPath& path, bool& value) {
    // A read that leaves the number alone leaves the output as it was.
    std::int32_t number = value ? 1 : 0;
    const std::uint32_t result = GetInt32(path, number);
    // Any number but 0 is true, so a stored 2 reads as true.
    value = number != 0;
    return result;
}

// The text reads parse inside guarded, so an exception for a null or malformed text is raised
// there and not in front of it. The path overload they then call enters guarded once more on its
// own.
std::uint32_t SettingsModule::GetStringList(const wchar_t* text, StringList& value) {
    return guarded(read_failure_text, [&] { return GetStringList(parse_by_module_rule(text), value); });
}

std::uint32_t SettingsModule::GetString(const wchar_t* text, std::wstring& value) {
    return guarded(read_failure_text, [&] { return GetString(parse_by_module_rule(text), value); });
}

std::uint32_t SettingsModule::GetStringBuffer(const wchar_t* text, wchar_t* buffer, std::uint32_t size) {
    return guarded(read_failure_text, [&] { return GetStringBuffer(parse_by_module_rule(text), buffer, size); });
}

std::uint32_t SettingsModule::GetInt64(const wchar_t* text, std::int64_t& value) {
    return guarded(read_failure_text, [&] { return GetInt64(parse_by_module_rule(text), value); });
}

std::uint32_t SettingsModule::GetInt32(const wchar_t* text, std::int32_t& value) {
    return guarded(read_failure_text, [&] { return GetInt32(parse_by_module_rule(text), value); });
}

std::uint32_t SettingsModule::GetBool(const wchar_t* text, bool& value) {
    return guarded(read_failure_text, [&] { return GetBool(parse_by_module_rule(text), value); });
}

// There is no fallback here: after a failed read the list is whatever the typed access left in it.
std::uint32_t SettingsModule::GetIniStringList(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                               StringList& value) {
    if (file == nullptr || section == nullptr || key == nullptr) {
        return result_code::invalid_argument;
    }
    return guarded(read_failure_text,
                   [&] { return typed_->GetStringList(ini_file_location(file, section, key), value); });
}

std::uint32_t SettingsModule::GetIniString(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                           const wchar_t* fallback, std::wstring& value) {
    if (file == nullptr || section == nullptr || key == nullptr || fallback == nullptr) {
        return result_code::invalid_argument;
    }
    // The fallback is set before the read, so it is the answer whenever the read leaves the value
    // alone. The result code still tells how the read went, so a caller can hold the fallback
    // together with a failure code.
    value = fallback;
    return guarded(read_failure_text, [&] { return typed_->GetString(ini_file_location(file, section, key), value); });
}

std::uint32_t SettingsModule::GetIniStringBuffer(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                                 const wchar_t* fallback, wchar_t* buffer, std::uint32_t size) {
    if (file == nullptr || section == nullptr || key == nullptr || fallback == nullptr || buffer == nullptr ||
        size == 0) {
        return result_code::invalid_argument;
    }
    std::wstring text;
    const std::uint32_t result = GetIniString(file, section, key, fallback, text);
    // The fallback is handed out too when the read failed.
    const std::uint32_t copied = copy_to_buffer(text, buffer, size);
    // A failed copy outranks the result of the read. If the text was copied, the caller gets the
    // code of the read, even when what was copied is the fallback.
    return copied == result_code::success ? result : copied;
}

// When an argument is refused, the output is not touched; the fallback is stored only once all
// pointers have been checked.
std::uint32_t SettingsModule::GetIniInt64(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                          std::int64_t fallback, std::int64_t* value) {
    if (file == nullptr || section == nullptr || key == nullptr || value == nullptr) {
        return result_code::invalid_argument;
    }
    *value = fallback;
    return guarded(read_failure_text, [&] { return typed_->GetInt64(ini_file_location(file, section, key), *value); });
}

std::uint32_t SettingsModule::GetIniInt32(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                          std::int32_t fallback, std::int32_t* value) {
    if (value == nullptr) {
        return result_code::invalid_argument;
    }
    // Ini numbers are read 64 bits wide and then cut to their low 32 bits, so 4294967301 comes out
    // as 5. Only the output pointer is checked here, as GetIniInt64 checks the names and sees the
    // local variable instead of the caller's.
    std::int64_t wide = 0;
    const std::uint32_t result = GetIniInt64(file, section, key, fallback, &wide);
    *value = static_cast<std::int32_t>(wide);
    return result;
}

// The fallback is taken by value and serves as the output of the read: a read that leaves it alone
// returns it unchanged. The result code is dropped, so a caller cannot tell a stored value from an
// equal fallback. The type of the last parameter picks the overload that takes a PropertyPath from
// those sharing the name.
template <class Value>
Value SettingsModule::read_or_default(const PropertyPath& path, Value fallback,
                                      std::uint32_t (SettingsModule::*read)(const PropertyPath&, Value&)) {
    (this->*read)(path, fallback);
    return fallback;
}

ISettingsModule::StringList SettingsModule::GetStringListOrDefault(const PropertyPath& path,
                                                                   const StringList& fallback) {
    return read_or_default<StringList>(path, fallback, &SettingsModule::GetStringList);
}

std::wstring SettingsModule::GetStringOrDefault(const PropertyPath& path, const wchar_t* fallback) {
    // A null fallback is replaced by an empty text, since a std::wstring cannot be made from a
    // null pointer.
    return read_or_default<std::wstring>(path, fallback != nullptr ? fallback : L"", &SettingsModule::GetString);
}

std::int64_t SettingsModule::GetInt64OrDefault(const PropertyPath& path, std::int64_t fallback) {
    return read_or_default<std::int64_t>(path, fallback, &SettingsModule::GetInt64);
}

std::int32_t SettingsModule::GetInt32OrDefault(const PropertyPath& path, std::int32_t fallback) {
    return read_or_default<std::int32_t>(path, fallback, &SettingsModule::GetInt32);
}

// The texts are paths as they are, never read with the legacy rule; a null text or one that is no
// path throws.
ISettingsModule::StringList SettingsModule::GetStringListOrDefault(const wchar_t* text, const StringList& fallback) {
    return GetStringListOrDefault(PropertyPath(std::wstring(checked_text(text))), fallback);
}

// The two pointers are treated differently: a null text throws, while a null fallback stands for
// an empty string.
std::wstring SettingsModule::GetStringOrDefault(const wchar_t* text, const wchar_t* fallback) {
    return GetStringOrDefault(PropertyPath(std::wstring(checked_text(text))), fallback);
}

std::int64_t SettingsModule::GetInt64OrDefault(const wchar_t* text, std::int64_t fallback) {
    return GetInt64OrDefault(PropertyPath(std::wstring(checked_text(text))), fallback);
}

std::int32_t SettingsModule::GetInt32OrDefault(const wchar_t* text, std::int32_t fallback) {
    return GetInt32OrDefault(PropertyPath(std::wstring(checked_text(text))), fallback);
}

// True only when the lookup ran to its end and found nothing. A null text and a failed lookup both
// give false, so false does not prove that the property exists.
bool SettingsModule::IsPropertyAbsent(const wchar_t* text) {
    if (text == nullptr) {
        return false;
    }
    std::uint32_t absent = 0;
    const std::uint32_t result = guarded(read_failure_text, [&] {
        // The text goes straight to access_ instead of through parse_by_module_rule, and the
        // question is put to the one physical place it resolves to.
        absent = typed_->PropertyExists(access_->ResolvePhysicalPath(std::wstring(text))) ? 0 : 1;
        return result_code::success;
    });
    return result == result_code::success && absent == 1;
}

} // namespace zel::settings
