// property_rpc_connector.h: zel::settings::rpc::PropertyRpcConnector, raw typed access to one
// physical store location for a process that marshals its property calls into this one.
//
// A location is addressed by store type, store path, section and key; there is no overlay, no
// default, no cache and no legacy rule. Every operation answers a Win32-style code: 87 for a
// missing output or address part, the store access's codes otherwise (122 for a text longer
// than the buffer, which then holds the text cut to size - 1 characters). A failure to address
// the store (an invalid store type) is answered with its code too: nothing thrown here may reach
// the remote caller.
//
//   zel::settings::rpc::IPropertyRpcConnector* rpc = module->GetRpcConnector();
//   std::int32_t level = 0;
//   rpc->GetInt32(zel::settings::store_type::ini, L"C:\\Data\\settings.ini", L"Common", L"Level", &level);
#pragma once
#include "framework/settings/access/property_store_access.h"

#include <cstdint>
#include <string>

namespace zel::settings::rpc {

class IPropertyRpcConnector {
public:
    virtual ~IPropertyRpcConnector() = default;
    virtual std::uint32_t GetInt32(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                   const wchar_t* key, std::int32_t* value) = 0;
    virtual std::uint32_t GetInt64(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                   const wchar_t* key, std::int64_t* value) = 0;
    virtual std::uint32_t GetStringBuffer(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                          const wchar_t* key, wchar_t* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetString(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                    const wchar_t* key, std::wstring* value) = 0;
    // A null value deletes the key.
    virtual std::uint32_t SetString(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                    const wchar_t* key, const wchar_t* value) = 0;
    virtual std::uint32_t SetInt32(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                   const wchar_t* key, std::int32_t value) = 0;
    virtual std::uint32_t SetInt64(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                   const wchar_t* key, std::int64_t value) = 0;
    // An empty key deletes the whole section.
    virtual std::uint32_t DeleteValue(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                      const wchar_t* key) = 0;
};

class PropertyRpcConnector final : public IPropertyRpcConnector {
public:
    explicit PropertyRpcConnector(PropertyStoreAccess& access) : access_(access) {}

    std::uint32_t GetInt32(std::int32_t type, const wchar_t* store, const wchar_t* section, const wchar_t* key,
                           std::int32_t* value) override;
    std::uint32_t GetInt64(std::int32_t type, const wchar_t* store, const wchar_t* section, const wchar_t* key,
                           std::int64_t* value) override;
    std::uint32_t GetStringBuffer(std::int32_t type, const wchar_t* store, const wchar_t* section,
                                  const wchar_t* key, wchar_t* buffer, std::uint32_t size) override;
    std::uint32_t GetString(std::int32_t type, const wchar_t* store, const wchar_t* section, const wchar_t* key,
                            std::wstring* value) override;
    std::uint32_t SetString(std::int32_t type, const wchar_t* store, const wchar_t* section, const wchar_t* key,
                            const wchar_t* value) override;
    std::uint32_t SetInt32(std::int32_t type, const wchar_t* store, const wchar_t* section, const wchar_t* key,
                           std::int32_t value) override;
    std::uint32_t SetInt64(std::int32_t type, const wchar_t* store, const wchar_t* section, const wchar_t* key,
                           std::int64_t value) override;
    std::uint32_t DeleteValue(std::int32_t type, const wchar_t* store, const wchar_t* section,
                              const wchar_t* key) override;

private:
    // The operation on the addressed location; 87 for a missing address part.
    template <class Operation>
    std::uint32_t at(std::int32_t type, const wchar_t* store, const wchar_t* section, const wchar_t* key,
                     Operation operation);

    PropertyStoreAccess& access_;
};

} // namespace zel::settings::rpc
