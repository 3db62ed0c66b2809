// marshalling_routing.cpp: routing store operations to the product's client or the local store
// access (see marshalling_routing.h).
#include "framework/settings/access/marshalling_routing.h"

#include "framework/core/exceptions/exceptions.h"

#include <windows.h>

namespace zel::settings {

bool IsRunningInsideService() {
    // The static is set once, on the first call, so every later call returns the same answer
    // without another lookup. The null module name selects the executable that started the
    // process; an export of some DLL does not count.
    static const bool inside =
        GetProcAddress(GetModuleHandleW(nullptr), "IsRunningInsideVelmoraService") != nullptr;
    return inside;
}

// Both arguments are kept as references, so the context and the store access must outlive this
// object.
MarshallingRouting::MarshallingRouting(SettingsContext& context, PropertyStoreAccess& access)
    : context_(context), access_(access) {}

// True means that the choice of a client has been made, not that a client exists; try_client tests
// client_ as well.
bool MarshallingRouting::UseMarshalling() {
    if (IsRunningInsideService()) {
        return false;
    }
    // Read without the lock: client_ is not changed again after created_ is set.
    if (created_) {
        return true;
    }
    if (!effective_) {
        return false;
    }
    const sync::critical_section_lock guard(lock_);
    // Tested again under the lock, since two threads can both have passed the first test; only the
    // first may call the factory.
    if (!created_) {
        const ProductPluginTable* plugin = context_.plugin.table();
        if (effective_ && plugin != nullptr && plugin->client_factory != nullptr) {
            std::unique_ptr<IMarshallingClient> made;
            plugin->client_factory(&made);
            client_ = std::move(made);
        }
        // Set last, so a thread that sees true without the lock also finds client_ in place. It is
        // set without a client too: when there is no plug-in table or factory, the question is not
        // asked again and operations stay local.
        created_ = true;
    }
    return true;
}

// False tells the caller to run the operation on access_. True means that the client answered,
// even with an error code: such a code goes back to the caller and is not retried locally.
template <class Call>
bool MarshallingRouting::try_client(std::uint32_t& result, Call call) {
    if (!UseMarshalling() || !client_) {
        return false;
    }
    try {
        result = call(*client_);
    } catch (const exceptions::error&) {
        // Only framework errors lead to the local attempt; other exceptions pass on to the caller.
        return false;  // the transport failed: the operation runs here
    }
    context_.accessor.stopWatchingAll();
    return true;
}

std::uint32_t MarshallingRouting::RoutedReadInt32(const PhysicalPropertyPath& where, std::int32_t& value) {
    std::uint32_t result = 0;
    if (try_client(result, [&](IMarshallingClient& client) { return client.ReadInt32(where, value); })) {
        return result;
    }
    return access_.ReadInt32(where, value);
}

std::uint32_t MarshallingRouting::RoutedReadInt64(const PhysicalPropertyPath& where, std::int64_t& value) {
    std::uint32_t result = 0;
    if (try_client(result, [&](IMarshallingClient& client) { return client.ReadInt64(where, value); })) {
        return result;
    }
    return access_.ReadInt64(where, value);
}

std::uint32_t MarshallingRouting::RoutedReadString(const PhysicalPropertyPath& where, std::wstring& value) {
    std::uint32_t result = 0;
    if (try_client(result, [&](IMarshallingClient& client) { return client.ReadString(where, value); })) {
        return result;
    }
    return access_.ReadString(where, value);
}

std::uint32_t MarshallingRouting::RoutedWriteInt32(const PhysicalPropertyPath& where, std::int32_t value) {
    // The 32-bit write of the store access does not compare by itself, unlike the 64-bit and
    // string ones, so this test alone spares an equal 32-bit value from being written. The
    // comparison reads the local store, even when a client would do the write.
    if (access_.IsEqualToStoredValue(where, static_cast<std::int64_t>(value))) {
        return result_code::success;
    }
    std::uint32_t result = 0;
    if (try_client(result, [&](IMarshallingClient& client) { return client.WriteInt32(where, value); })) {
        return result;
    }
    return access_.WriteInt32(where, value);
}

std::uint32_t MarshallingRouting::RoutedWriteInt64(const PhysicalPropertyPath& where, std::int64_t value) {
    if (access_.IsEqualToStoredValue(where, value)) {
        return result_code::success;
    }
    std::uint32_t result = 0;
    if (try_client(result, [&](IMarshallingClient& client) { return client.WriteInt64(where, value); })) {
        return result;
    }
    return access_.WriteInt64(where, value);
}

std::uint32_t MarshallingRouting::RoutedWriteString(const PhysicalPropertyPath& where, const std::wstring& value) {
    // The pointer is never null here, so this overload cannot remove; an empty string is written
    // as an empty value.
    return RoutedWriteString(where, value.c_str());
}

std::uint32_t MarshallingRouting::RoutedWriteString(const PhysicalPropertyPath& where, const wchar_t* value) {
    if (value != nullptr && access_.IsEqualToStoredValue(where, value)) {
        return result_code::success;
    }
    std::uint32_t result = 0;
    if (try_client(result, [&](IMarshallingClient& client) {
            // The null test must come first: WriteString takes a std::wstring, which cannot be
            // made from a null pointer.
            return value == nullptr ? client.Remove(where) : client.WriteString(where, value);
        })) {
        return result;
    }
    // A null value needs no test here, because the local WriteString turns it into a removal.
    return access_.WriteString(where, value);
}

} // namespace zel::settings
