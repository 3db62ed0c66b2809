// data_interfaces.h: typed values and the holders through which they cross module boundaries.
//
// A typed value (IData) knows its type name ("int32", "string", "json", ...) and holds its
// native value, its byte form (the "blob") or both; the other form is made on demand, once.
// Values are made only by type name through the binary serialization module, which hands them
// out in an IDataHolder; a holder keeps its value alive, and with it whatever made the value.
//
//   std::shared_ptr<IDataHolder> holder = bin_module->CreateData("int32");
//   auto* number = dynamic_cast<zel::serialization::PodData<int>*>(holder->Data());
//   number->MutableValue() = 1;
//   const uint8_t* blob = nullptr;
//   uint32_t size = holder->Data()->GetSerializedData(blob);   // 01 00 00 00
#pragma once
#include "framework/core/modules/interface_versions.h"

#include <cstdint>
#include <string>

namespace zel::serialization {

class IData : public mi::versioned_interface<InterfaceBase, 3> {
public:
    virtual std::string TypeName() const = 0;
    virtual bool IsSerializable() const = 0;
    // Points `data` at the byte form (made from the value first when only the value is held)
    // and returns its length. The pointer is never null and stays valid until the blob changes
    // or the object dies.
    virtual uint32_t GetSerializedData(const uint8_t*& data) const = 0;
    // Replaces the blob with a copy of the bytes; a native value held before is no longer valid.
    virtual void SetSerializedData(const uint8_t* data, uint32_t size) = 0;
};

class IDataHolder : public mi::versioned_interface<InterfaceBase, 1> {
public:
    // The held value; never null for the holders of the serialization module.
    virtual IData* Data() const = 0;
};

} // namespace zel::serialization
