// property_store_access.cpp: typed store operations on resolved locations (see
// property_store_access.h).
#include "framework/settings/access/property_store_access.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"
#include "framework/settings/paths/property_error.h"
#include "framework/settings/paths/settings_log.h"
#include "framework/settings/registry/registry_store.h"

#include <gsl/narrow>

#include <algorithm>
#include <cwchar>

namespace zel::settings {

namespace {

// The stores that the storage registry finds by logical path. Ini files by name are left out
// because they are addressed by their store path and need other calls.
bool through_accessor(std::int32_t type) {
    return type == store_type::ini || type == store_type::definition || type == store_type::memory ||
           type == store_type::resource;
}

// The types whose texts ReadString strips of doubled quotes. The set differs from
// through_accessor: the memory store is out, and ini files by name are in.
bool unquoted_type(std::int32_t type) {
    return type == store_type::ini || type == store_type::definition || type == store_type::ini_file ||
           type == store_type::resource;
}

std::uint32_t code_of(const exceptions::error& e) {
    // The conversion to unsigned turns the code -1 into 4294967295, so callers must compare
    // against the unsigned value.
    return static_cast<std::uint32_t>(e.code());
}

// Runs a store operation and turns its failures into codes: framework errors give their code,
// a number too large for its type 534.
template <class Operation>
std::uint32_t guarded(Operation operation) {
    // Only the two kinds below become codes; other exceptions go on to the caller.
    try {
        return operation();
    } catch (const exceptions::error& e) {
        return code_of(e);
    } catch (const gsl::narrowing_error&) {
        return result_code::arithmetic_overflow;
    }
}

// A value read through the storage registry, converted; 3567 when it came from the defaults.
template <class Convert>
std::uint32_t read_through_accessor(SettingsContext& context, const PhysicalPropertyPath& where, Convert convert) {
    settings_lite::Value value;
    const std::uint32_t result =
        where.StoreType() == store_type::ini_file
            ? context.accessor.getFileValue(where.StorePath(), where.Section(), where.Key(), value,
                                            settings_lite::Value())
            : context.accessor.getValue(where.ToPropertyPath(), value, settings_lite::Value());
    if (result != result_code::success) {
        return result;
    }
    // Runs before the default test, so a built-in default is converted too. A value that does not
    // convert throws from here, and guarded turns that into the code the caller sees.
    convert(value);
    return value.isDefault ? result_code::only_default : result_code::success;
}

bool accessor_type(std::int32_t type) {
    return through_accessor(type) || type == store_type::ini_file;
}

// The value a store of the storage registry holds at this moment, read from the file again
// rather than from a copy that other writers may have changed since: a write skipped because of
// it would be lost. Defaults do not count.
std::optional<settings_lite::Value> current_value(SettingsContext& context, const PhysicalPropertyPath& where) {
    if (where.StoreType() == store_type::ini_file) {
        return context.accessor.getCurrentFileValue(where.StorePath(), where.Section(), where.Key());
    }
    return context.accessor.getCurrentValue(where.ToPropertyPath());
}

// A typed read by store type; the output changes only when a value was found.
template <class Result, class Convert, class RegistryRead>
std::uint32_t read_value(SettingsContext& context, const PhysicalPropertyPath& where, Result& value, Convert convert,
                         RegistryRead registry_read) {
    // The work is done on a copy, so a failed conversion or a failed registry read leaves the
    // caller's value as it was.
    Result read = value;
    const std::uint32_t result = guarded([&] {
        if (accessor_type(where.StoreType())) {
            return read_through_accessor(context, where,
                                         [&](const settings_lite::Value& found) { read = convert(found); });
        }
        if (where.StoreType() == store_type::registry) {
            return registry_read(where.StorePath(), where.Section(), where.Key(), read);
        }
        // The returns of this lambda must all have the type std::uint32_t, since its result type
        // is deduced from them; a plain int literal here would not compile.
        return result_code::no_store;
    });
    // A built-in default counts as found: the caller gets the value along with the code 3567.
    if (result == result_code::success || result == result_code::only_default) {
        value = std::move(read);
    }
    return result;
}

// A typed write by store type. A value needs a key: a write never removes a section.
template <class RegistryWrite>
std::uint32_t write_value(SettingsContext& context, const PhysicalPropertyPath& where,
                          const settings_lite::Value& value, RegistryWrite registry_write) {
    return guarded([&] {
        // Tested before the store type, so an empty key gives 87 even for a type without a store.
        if (where.Key().empty()) {
            return result_code::invalid_argument;
        }
        if (through_accessor(where.StoreType())) {
            // The call's failures are seen here only as exceptions, which guarded turns into
            // codes; reaching the next line counts as success.
            context.accessor.setValue(where.ToPropertyPath(), value);
            return result_code::success;
        }
        if (where.StoreType() == store_type::ini_file) {
            context.accessor.setFileValue(where.StorePath(), where.Section(), where.Key(), value);
            return result_code::success;
        }
        if (where.StoreType() == store_type::registry) {
            return registry_write(where.StorePath(), where.Section(), where.Key());
        }
        return result_code::no_store;
    });
}

} // namespace

// Both references are kept, so the context and the store paths must outlive this object.
PropertyStoreAccess::PropertyStoreAccess(SettingsContext& context, IStorePaths& locations)
    : context_(context), locations_(locations) {}

PhysicalPropertyPath PropertyStoreAccess::ResolvePhysicalPath(const std::wstring& text) {
    const VelmoraPropertyPath path(text);
    // Tested before the path is resolved, so an unknown scheme gets this message instead of the
    // one from the PhysicalPropertyPath constructor, and locations_ is not asked about it.
    if (path.StoreType() == store_type::none) {
        throw exceptions::property_error(87, "Path schema points to an unknown store type");
    }
    return ResolvePhysicalPath(static_cast<const PropertyPath&>(path));
}

PhysicalPropertyPath PropertyStoreAccess::ResolvePhysicalPath(const PropertyPath& path) {
    // Resolve runs first, as an argument; the constructor then checks the store path it returned
    // together with the object and property.
    return PhysicalPropertyPath(path, locations_.Resolve(path));
}

std::uint32_t PropertyStoreAccess::ReadInt32(const PhysicalPropertyPath& where, std::int32_t& value) {
    const std::uint32_t result = read_value(
        context_, where, value, [](const settings_lite::Value& found) { return found.toInt32(); },
        registry_store::ReadInt32);
    // After a failed read the trace shows the value the caller passed in, since read_value left it
    // alone; the result code tells the two cases apart.
    trace(result, false, where, std::to_wstring(value));
    return result;
}

std::uint32_t PropertyStoreAccess::ReadInt64(const PhysicalPropertyPath& where, std::int64_t& value) {
    const std::uint32_t result = read_value(
        context_, where, value, [](const settings_lite::Value& found) { return found.toInt64(); },
        registry_store::ReadInt64);
    trace(result, false, where, std::to_wstring(value));
    return result;
}

// The text exactly as stored, quotes included. ReadString strips it afterwards, ReadStringToBuffer
// hands it out unstripped, and the string comparison needs it raw for the registry store.
std::uint32_t PropertyStoreAccess::read_text(const PhysicalPropertyPath& where, std::wstring& value) {
    const std::uint32_t result = read_value(
        context_, where, value, [](const settings_lite::Value& found) { return found.toString(); },
        registry_store::ReadString);
    trace(result, false, where, value);
    return result;
}

std::uint32_t PropertyStoreAccess::ReadString(const PhysicalPropertyPath& where, std::wstring& value) {
    const std::uint32_t result = read_text(where, value);
    // A built-in default (3567) keeps its quotes, as only the code 0 gets in. Four characters are
    // the least that can hold two quotes at each end, and the size test also keeps the index
    // arithmetic below in range.
    if (result == result_code::success && unquoted_type(where.StoreType()) && value.size() >= 4) {
        const wchar_t first = value.front();
        const wchar_t last = value.back();
        // All four outer characters must be the same quote. For ''x'' the size is 5, positions 0,
        // 1, 3 and 4 match, and substr(1, 3) gives 'x'. A text with single quotes such as 'abc'
        // fails at position 1 and stays unchanged.
        if ((first == L'\'' || first == L'"') && last == first && value[1] == first && value[value.size() - 2] == last) {
            value = value.substr(1, value.size() - 2);
        }
    }
    return result;
}

std::uint32_t PropertyStoreAccess::ReadStringToBuffer(const PhysicalPropertyPath& where, wchar_t* buffer,
                                                      std::uint32_t* capacity) {
    // On input the capacity counts characters including the terminator; on output it holds a text
    // length without it.
    if (capacity == nullptr) {
        return result_code::invalid_argument;
    }
    std::wstring text;
    std::uint32_t result = read_text(where, text);
    // With other codes neither the buffer nor the capacity is touched.
    if (result == result_code::success || result == result_code::only_default) {
        const std::size_t length = text.size();
        // The comparison is strict to leave room for the terminator: a text of 5 characters needs
        // a capacity of 6. A null buffer is allowed and only yields the length.
        if (length < *capacity) {
            if (buffer != nullptr) {
                std::copy_n(text.c_str(), length + 1, buffer);
            }
            *capacity = static_cast<std::uint32_t>(length);
        } else {
            // Nothing fits in a zero-sized buffer, not even the terminator.
            if (buffer != nullptr && *capacity != 0) {
                // With Hello and a capacity of 4, three characters are copied, the terminator goes
                // to index 3 and the capacity becomes 3. It reports the length of the cut text,
                // not the size that would be needed.
                std::copy_n(text.c_str(), *capacity - 1, buffer);
                buffer[*capacity - 1] = L'\0';
            }
            *capacity = *capacity != 0 ? *capacity - 1 : 0;
            // Replaces 3567 as well, so a default that was cut is reported as 122.
            result = result_code::buffer_too_small;
        }
    }
    // read_text has already traced the store's own answer; this line records the final code, which
    // may be 122, with the uncut text.
    trace(result, false, where, text);
    return result;
}

// Writes without comparing first; callers that want an equal value skipped must ask
// IsEqualToStoredValue themselves, as RoutedWriteInt32 does.
std::uint32_t PropertyStoreAccess::WriteInt32(const PhysicalPropertyPath& where, std::int32_t value) {
    const std::uint32_t result =
        write_value(context_, where, settings_lite::Value(value), [&](auto& store, auto& section, auto& key) {
            return registry_store::WriteInt32(store, section, key, value);
        });
    trace(result, true, where, std::to_wstring(value));
    return result;
}

std::uint32_t PropertyStoreAccess::WriteInt64(const PhysicalPropertyPath& where, std::int64_t value) {
    // An equal value returns here, before the write and its trace line.
    if (IsEqualToStoredValue(where, value)) {
        return result_code::success;
    }
    const std::uint32_t result =
        write_value(context_, where, settings_lite::Value(value), [&](auto& store, auto& section, auto& key) {
            return registry_store::WriteInt64(store, section, key, value);
        });
    trace(result, true, where, std::to_wstring(value));
    return result;
}

std::uint32_t PropertyStoreAccess::WriteString(const PhysicalPropertyPath& where, const wchar_t* value) {
    // Must come before the comparison and the write, both of which need a real string.
    if (value == nullptr) {
        return Remove(where);
    }
    // Compares the raw text, quotes included: a stored ''x'' differs from 'x', although ReadString
    // would return 'x' for it, so the write goes ahead.
    if (IsEqualToStoredValue(where, value)) {
        return result_code::success;
    }
    const std::uint32_t result =
        write_value(context_, where, settings_lite::Value(value), [&](auto& store, auto& section, auto& key) {
            return registry_store::WriteString(store, section, key, value);
        });
    trace(result, true, where, value);
    return result;
}

// Unlike write_value, this accepts an empty key.
std::uint32_t PropertyStoreAccess::Remove(const PhysicalPropertyPath& where) {
    const std::uint32_t result = guarded([&] {
        if (through_accessor(where.StoreType())) {
            context_.accessor.deleteProperty(where.ToPropertyPath());
            return result_code::success;
        }
        if (where.StoreType() == store_type::ini_file) {
            const auto storage = context_.accessor.getObjectStorage(where.StorePath());
            // The storage has separate calls for a section and a value, so the empty key has to be
            // told apart here; for the registry store it is passed on as it is.
            if (where.Key().empty()) {
                storage->deleteObject(where.Section());
            } else {
                storage->deleteValue(where.Section(), where.Key());
            }
            return result_code::success;
        }
        if (where.StoreType() == store_type::registry) {
            return registry_store::Remove(where.StorePath(), where.Section(), where.Key());
        }
        return result_code::no_store;
    });
    // A removal has no value, so the trace gets a fixed 0 in its place.
    trace(result, true, where, L"0");
    return result;
}

bool PropertyStoreAccess::IsEqualToStoredValue(const PhysicalPropertyPath& where, std::int64_t value) {
    try {
        if (accessor_type(where.StoreType())) {
            const std::optional<settings_lite::Value> stored = current_value(context_, where);
            // No stored value means not equal, so a value that equals only a built-in default is
            // still written out.
            return stored && stored->toInt64() == value;
        }
        std::int64_t stored = 0;
        // Only the code 0 counts, which leaves out defaults (3567) here too. This path goes
        // through ReadInt64, so with tracing on it also writes a read line.
        return ReadInt64(where, stored) == result_code::success && stored == value;
    } catch (const std::exception& e) {
        log_exception(settings_tag, e, "IsEqualToStoredValue - failed to compare with stored value");
        // A failed comparison, for example with a stored text that is no number, counts as
        // different: the write then goes ahead and can replace that text.
        return false;
    }
}

bool PropertyStoreAccess::IsEqualToStoredValue(const PhysicalPropertyPath& where, const wchar_t* value) {
    // A null stands for a removal, which must not be skipped as equal; comparing a std::wstring
    // with a null pointer would also be undefined.
    if (value == nullptr) {
        return false;
    }
    try {
        if (accessor_type(where.StoreType())) {
            const std::optional<settings_lite::Value> stored = current_value(context_, where);
            return stored && stored->toString() == value;
        }
        std::wstring stored;
        // Uses read_text instead of ReadString so that the quotes still count, as they do for the
        // other stores above.
        return read_text(where, stored) == result_code::success && stored == value;
    } catch (const std::exception& e) {
        log_exception(settings_tag, e, "IsEqualToStoredValue - failed to compare with stored value");
        return false;
    }
}

void PropertyStoreAccess::trace(std::uint32_t result, bool write, const PhysicalPropertyPath& where,
                                const std::wstring& value) const {
    // Tested before the line is put together, so reads and writes do not pay for building the text
    // while tracing is off.
    if (!context_.store_access_trace) {
        return;
    }
    const std::wstring line = L"[settings module] Property Store Access | Result: " + std::to_wstring(result) +
                              L", IsWrite: " + (write ? L"1" : L"0") +
                              L", StoreType: " + std::to_wstring(where.StoreType()) +
                              L", StorePath: " + where.StorePath() + L", Section: " + where.Section() +
                              L", Key: " + (where.Key().empty() ? L"{}" : where.Key()) + L", Value: " + value +
                              L"\n";
    // The text goes in as an argument of %s, never as the format itself, since paths and values
    // may contain percent signs.
    log_printf(log::level::debug, settings_tag, "%s", utf16_to_utf8(line).c_str());
}

} // namespace zel::settings
