// property_rpc_connector.cpp: see property_rpc_connector.h.
#include "framework/settings/module/property_rpc_connector.h"

#include "framework/settings/module/operation_guard.h"

namespace zel::settings::rpc {

// Gives typed reads, writes and deletion on one physical store location, with every outcome
// answered as a code. Each public method first checks its output pointer, if it has one, and then
// passes a small lambda to this template, which checks the address parts, builds the path and runs
// the lambda under guarded. The lambdas capture by reference, which holds because they run before
// the method returns. The template is private and used only here, so its definition can stay out
// of the header.
template <class Operation>
std::uint32_t PropertyRpcConnector::at(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                       const wchar_t* key, Operation operation) {
    if (store == nullptr || section == nullptr || key == nullptr) {
        return result_code::invalid_argument;
    }
    // The path is built inside the guarded work, not before it, so that an exception from its
    // constructor also becomes a code.
    return guarded(rpc_failure_text, [&] { return operation(PhysicalPropertyPath(type, store, section, key)); });
}

std::uint32_t PropertyRpcConnector::GetInt32(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                             const wchar_t* key, std::int32_t* value) {
    // Checked here because the lambda dereferences the pointer, and at sees only the address
    // parts.
    if (value == nullptr) {
        return result_code::invalid_argument;
    }
    return at(type, store, section, key, [&](const PhysicalPropertyPath& where) { return access_.ReadInt32(where, *value); });
}

std::uint32_t PropertyRpcConnector::GetInt64(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                             const wchar_t* key, std::int64_t* value) {
    if (value == nullptr) {
        return result_code::invalid_argument;
    }
    return at(type, store, section, key, [&](const PhysicalPropertyPath& where) { return access_.ReadInt64(where, *value); });
}

std::uint32_t PropertyRpcConnector::GetStringBuffer(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                                    const wchar_t* key, wchar_t* buffer, std::uint32_t size) {
    if (buffer == nullptr) {
        return result_code::invalid_argument;
    }
    return at(type, store, section, key, [&](const PhysicalPropertyPath& where) {
        // The address is that of this method's own copy of size, so a value written back through
        // it does not reach the caller, who learns of a cut text only from the code.
        return access_.ReadStringToBuffer(where, buffer, &size);
    });
}

std::uint32_t PropertyRpcConnector::GetString(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                              const wchar_t* key, std::wstring* value) {
    if (value == nullptr) {
        return result_code::invalid_argument;
    }
    return at(type, store, section, key, [&](const PhysicalPropertyPath& where) { return access_.ReadString(where, *value); });
}

std::uint32_t PropertyRpcConnector::SetString(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                              const wchar_t* key, const wchar_t* value) {
    // A null value is passed on without a check, because it is a valid request here: it deletes
    // the key.
    return at(type, store, section, key, [&](const PhysicalPropertyPath& where) { return access_.WriteString(where, value); });
}

std::uint32_t PropertyRpcConnector::SetInt32(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                             const wchar_t* key, std::int32_t value) {
    return at(type, store, section, key, [&](const PhysicalPropertyPath& where) { return access_.WriteInt32(where, value); });
}

std::uint32_t PropertyRpcConnector::SetInt64(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                             const wchar_t* key, std::int64_t value) {
    return at(type, store, section, key, [&](const PhysicalPropertyPath& where) { return access_.WriteInt64(where, value); });
}

std::uint32_t PropertyRpcConnector::DeleteValue(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                                const wchar_t* key) {
    // Takes the same path as SetString with a null value. An empty key is not null, so it passes
    // the check in at and reaches the store access, where it stands for the whole section.
    return at(type, store, section, key,
              [&](const PhysicalPropertyPath& where) { return access_.WriteString(where, nullptr); });
}

} // namespace zel::settings::rpc
