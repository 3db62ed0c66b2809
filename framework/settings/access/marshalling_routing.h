// marshalling_routing.h: zel::settings::MarshallingRouting decides, for each typed read and
// write on a resolved location, whether the product's marshalling client performs it (inside
// the product's service) or the local store access does.
//
// A process that exports "IsRunningInsideVelmoraService" is the service and always works
// locally. Otherwise, once marshalling is effective, the first routed operation asks the product
// plug-in for a client, and from then on every operation goes to it; a client failure (a thrown
// zel::exceptions::error) repeats the operation locally, and every successful client call stops
// the local file watching for good, since the files are then the service's. Without a client
// everything runs locally.
//
// A write first compares with the value actually stored (a default does not count) and writes
// nothing when they are equal; a removal (a null string) is never skipped that way.
//
//   zel::settings::MarshallingRouting routing(context, access);
//   std::uint32_t result = routing.RoutedWriteInt32(where, 5);
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/access/property_store_access.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::settings {

// The product's client; every operation returns a Win32 code and throws a zel error when the
// transport fails.
class IMarshallingClient {
public:
    virtual ~IMarshallingClient() = default;
    virtual std::uint32_t Remove(const PhysicalPropertyPath& where) = 0;
    virtual std::uint32_t Reserved(const PhysicalPropertyPath& where) = 0;
    virtual std::uint32_t ReadString(const PhysicalPropertyPath& where, std::wstring& value) = 0;
    virtual std::uint32_t ReadInt64(const PhysicalPropertyPath& where, std::int64_t& value) = 0;
    virtual std::uint32_t ReadInt32(const PhysicalPropertyPath& where, std::int32_t& value) = 0;
    virtual std::uint32_t WriteString(const PhysicalPropertyPath& where, const std::wstring& value) = 0;
    virtual std::uint32_t WriteInt64(const PhysicalPropertyPath& where, std::int64_t value) = 0;
    virtual std::uint32_t WriteInt32(const PhysicalPropertyPath& where, std::int32_t value) = 0;
};

// True when the main program exports "IsRunningInsideVelmoraService"; looked up once.
bool IsRunningInsideService();

class MarshallingRouting {
public:
    MarshallingRouting(SettingsContext& context, PropertyStoreAccess& access);

    // The module's switch, off until the module turns it on (see settings_context.h); once the
    // client is decided on, turning it off changes nothing.
    void SetEffectiveMarshalling(bool effective) noexcept { effective_ = effective; }
    bool IsEffective() const noexcept { return effective_; }

    std::uint32_t RoutedReadInt32(const PhysicalPropertyPath& where, std::int32_t& value);
    std::uint32_t RoutedReadInt64(const PhysicalPropertyPath& where, std::int64_t& value);
    std::uint32_t RoutedReadString(const PhysicalPropertyPath& where, std::wstring& value);
    std::uint32_t RoutedWriteInt32(const PhysicalPropertyPath& where, std::int32_t value);
    std::uint32_t RoutedWriteInt64(const PhysicalPropertyPath& where, std::int64_t value);
    std::uint32_t RoutedWriteString(const PhysicalPropertyPath& where, const std::wstring& value);
    // A null value removes.
    std::uint32_t RoutedWriteString(const PhysicalPropertyPath& where, const wchar_t* value);

private:
    bool UseMarshalling();
    // The client's answer, or nothing when there is no client or it failed.
    template <class Call>
    bool try_client(std::uint32_t& result, Call call);

    SettingsContext& context_;
    PropertyStoreAccess& access_;
    std::atomic<bool> effective_{false};
    std::atomic<bool> created_{false};
    threading::critical_section lock_;
    std::unique_ptr<IMarshallingClient> client_;
};

} // namespace zel::settings
