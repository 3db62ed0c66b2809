// settings_module_writes.cpp: the settings module's built-in defaults, writes, deletions and
// provider properties.
#include "framework/settings/module/settings_module.h"

#include "framework/settings/module/operation_guard.h"
#include "framework/settings/values/string_list.h"

namespace zel::settings {

// Defaults are set under the settings path itself: unlike the writes below, these calls neither
// resolve a physical path nor run inside guarded.
std::uint32_t SettingsModule::SetDefaultStringList(const PropertyPath& path, const StringList& value) {
    return context_.accessor.defaults().SetDefaultStringList(path, value);
}

std::uint32_t SettingsModule::SetDefaultString(const PropertyPath& path, const std::wstring& value) {
    return context_.accessor.defaults().SetDefaultString(path, value);
}

std::uint32_t SettingsModule::SetDefaultInt64(const PropertyPath& path, std::int64_t value) {
    return context_.accessor.defaults().SetDefaultInt64(path, value);
}

std::uint32_t SettingsModule::SetDefaultInt32(const PropertyPath& path, std::int32_t value) {
    return context_.accessor.defaults().SetDefaultInt32(path, value);
}

// The text is parsed outside guarded, so a null text throws property_error to the caller. The text
// writes further down answer invalid_argument instead.
std::uint32_t SettingsModule::SetDefaultStringList(const wchar_t* text, const StringList& value) {
    return SetDefaultStringList(parse_by_module_rule(text), value);
}

std::uint32_t SettingsModule::SetDefaultString(const wchar_t* text, const std::wstring& value) {
    return SetDefaultString(parse_by_module_rule(text), value);
}

std::uint32_t SettingsModule::SetDefaultInt64(const wchar_t* text, std::int64_t value) {
    return SetDefaultInt64(parse_by_module_rule(text), value);
}

std::uint32_t SettingsModule::SetDefaultInt32(const wchar_t* text, std::int32_t value) {
    return SetDefaultInt32(parse_by_module_rule(text), value);
}

// Returns not_configured when the defaults report that nothing was erased, so erasing the same
// path twice need not give the same code.
std::uint32_t SettingsModule::EraseDefault(const wchar_t* text) {
    const PropertyPath path = parse_by_module_rule(text);
    return context_.accessor.defaults().EraseDefault(path) ? result_code::success : result_code::not_configured;
}

// Resolving is part of the guarded work, so a path that cannot be resolved fails under the same
// text as the write itself. The work runs before this returns, as its code is the result; that
// lets the callers' lambdas hold their arguments by reference.
template <class Work>
std::uint32_t SettingsModule::write_by_path(const PropertyPath& path, Work work) {
    return guarded(write_failure_text, [&] { return work(access_->ResolvePhysicalPath(path)); });
}

std::uint32_t SettingsModule::SetStringList(const PropertyPath& path, const StringList& value) {
    return write_by_path(path, [&](const PhysicalPropertyPath& where) { return typed_->SetStringList(where, value); });
}

// An empty string is written as a value. Deletion is a separate request, made with a null pointer
// in DeleteProperty.
std::uint32_t SettingsModule::SetString(const PropertyPath& path, const std::wstring& value) {
    return write_by_path(path, [&](const PhysicalPropertyPath& where) { return typed_->SetString(where, value); });
}

std::uint32_t SettingsModule::SetInt64(const PropertyPath& path, std::int64_t value) {
    return write_by_path(path, [&](const PhysicalPropertyPath& where) { return typed_->SetInt64(where, value); });
}

std::uint32_t SettingsModule::SetInt32(const PropertyPath& path, std::int32_t value) {
    return write_by_path(path, [&](const PhysicalPropertyPath& where) { return typed_->SetInt32(where, value); });
}

// The typed access resolves the text itself and answers 87 for any failure.
std::uint32_t SettingsModule::SetStringList(const wchar_t* text, const StringList& value) {
    return text == nullptr ? result_code::invalid_argument : typed_->SetStringListByText(text, value);
}

std::uint32_t SettingsModule::SetString(const wchar_t* text, const std::wstring& value) {
    return text == nullptr ? result_code::invalid_argument : typed_->SetStringByText(text, value);
}

// Null is answered here before the typed access sees the text, so for a null text these writes
// return a code where the default setters throw.
std::uint32_t SettingsModule::SetInt64(const wchar_t* text, std::int64_t value) {
    return text == nullptr ? result_code::invalid_argument : typed_->SetInt64ByText(text, value);
}

std::uint32_t SettingsModule::SetInt32(const wchar_t* text, std::int32_t value) {
    return text == nullptr ? result_code::invalid_argument : typed_->SetInt32ByText(text, value);
}

// The ini writes insist on a key, while DeleteIniProperty also accepts a null one. The location is
// built from the names as given, without ResolvePhysicalPath.
std::uint32_t SettingsModule::SetIniStringList(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                               const StringList& value) {
    if (file == nullptr || section == nullptr || key == nullptr) {
        return result_code::invalid_argument;
    }
    return guarded(write_failure_text,
                   [&] { return typed_->SetStringList(ini_file_location(file, section, key), value); });
}

std::uint32_t SettingsModule::SetIniString(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                           const std::wstring& value) {
    if (file == nullptr || section == nullptr || key == nullptr) {
        return result_code::invalid_argument;
    }
    return guarded(write_failure_text, [&] { return typed_->SetString(ini_file_location(file, section, key), value); });
}

std::uint32_t SettingsModule::SetIniInt64(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                          std::int64_t value) {
    if (file == nullptr || section == nullptr || key == nullptr) {
        return result_code::invalid_argument;
    }
    return guarded(write_failure_text, [&] { return typed_->SetInt64(ini_file_location(file, section, key), value); });
}

// Widening to 64 bits keeps every value, negative ones included, so GetIniInt32 gets the same
// number back after its cut. The names are checked in SetIniInt64.
std::uint32_t SettingsModule::SetIniInt32(const wchar_t* file, const wchar_t* section, const wchar_t* key,
                                          std::int32_t value) {
    return SetIniInt64(file, section, key, value);
}

// Addresses a store by number instead of by path. The section is checked before the store, so a
// null section with store 9 gives invalid_argument, not not_configured.
std::uint32_t SettingsModule::DeleteStoreProperty(std::uint32_t store, const wchar_t* section, const wchar_t* key) {
    if (section == nullptr) {
        return result_code::invalid_argument;
    }
    // Stores 0 to 4 are accepted and 5 is the first one refused. The bound also keeps the cast to
    // a signed number below from changing the value.
    if (store > 4) {
        return result_code::not_configured;
    }
    return guarded(write_failure_text, [&] {
        // The null at the end stands in place of a value and makes this a deletion. A null key is
        // passed on as an empty text.
        return typed_->SetStringInStore(static_cast<std::int32_t>(store), section, key != nullptr ? key : L"", nullptr);
    });
}

std::uint32_t SettingsModule::DeleteProperty(const PropertyPath& path) {
    return write_by_path(path, [&](const PhysicalPropertyPath& where) {
        // The cast names the overload that takes a pointer. A null pointer asks for deletion,
        // which a std::wstring could not express, as an empty one is a value to write.
        return typed_->SetString(where, static_cast<const wchar_t*>(nullptr));
    });
}

std::uint32_t SettingsModule::DeleteProperty(const wchar_t* text) {
    return text == nullptr ? result_code::invalid_argument : typed_->DeleteByText(text);
}

// Only file and section are required. A null key becomes an empty one before the location is
// built, as ini_file_location checks nothing itself.
std::uint32_t SettingsModule::DeleteIniProperty(const wchar_t* file, const wchar_t* section, const wchar_t* key) {
    if (file == nullptr || section == nullptr) {
        return result_code::invalid_argument;
    }
    return guarded(write_failure_text, [&] {
        return typed_->SetString(ini_file_location(file, section, key != nullptr ? key : L""),
                                 static_cast<const wchar_t*>(nullptr));
    });
}

namespace {

// The provider methods answer this while integration_ is off, without calling the typed access.
constexpr std::uint32_t integration_off = 10;

} // namespace

// The arguments are checked before the integration, so a null pointer gives invalid_argument even
// while the integration is off. No default is stored first: the output is what the typed access
// makes of it.
std::uint32_t SettingsModule::GetProviderInt32(const wchar_t* provider, const wchar_t* text, std::int32_t* value) {
    if (provider == nullptr || text == nullptr || value == nullptr) {
        return result_code::invalid_argument;
    }
    if (!integration_) {
        return integration_off;
    }
    return guarded(provider_read_failure_text, [&] { return typed_->GetProviderInt32(provider, text, *value); });
}

std::uint32_t SettingsModule::GetProviderString(const wchar_t* provider, const wchar_t* text, wchar_t* buffer,
                                                std::uint32_t size) {
    if (provider == nullptr || text == nullptr || buffer == nullptr || size == 0) {
        return result_code::invalid_argument;
    }
    if (!integration_) {
        return integration_off;
    }
    // Emptied before the read, so a failed read leaves an empty string and not the buffer's old
    // contents. The check above ensures room for this character. The earlier returns leave the
    // buffer untouched.
    buffer[0] = L'\0';
    return guarded(provider_read_failure_text, [&] {
        std::wstring value;
        const std::uint32_t result = typed_->GetProviderString(provider, text, value);
        // The text is copied only after a successful read; the result is then that of the copy, so
        // a copy that fails is reported too.
        return result == result_code::success ? copy_to_buffer(value, buffer, size) : result;
    });
}

std::uint32_t SettingsModule::SetProviderInt32(const wchar_t* provider, const wchar_t* text, std::int32_t value) {
    if (provider == nullptr || text == nullptr || !integration_) {
        return integration_off;
    }
    return guarded(provider_write_failure_text, [&] { return typed_->SetProviderInt32(provider, text, value); });
}

// A null value is refused and not taken as a deletion, unlike in the writes by path, where a null
// text deletes the property.
std::uint32_t SettingsModule::SetProviderString(const wchar_t* provider, const wchar_t* text, const wchar_t* value) {
    if (provider == nullptr || text == nullptr || value == nullptr) {
        return result_code::invalid_argument;
    }
    if (!integration_) {
        return integration_off;
    }
    return guarded(provider_write_failure_text, [&] { return typed_->SetProviderString(provider, text, value); });
}

} // namespace zel::settings
