// data_holders.h: the two holders the binary serialization module hands values out in.
//
// A holder made by type name owns the value and the lease of the creator that made it; a
// holder made from a value owns the value and a reference that keeps the value's module
// loaded. Either releases the value first, then what kept its maker alive.
#pragma once
#include "framework/core/modules/module_reference.h"
#include "framework/serialization/data_creator_map.h"
#include "framework/serialization/data_interfaces.h"

#include <memory>

namespace zel::serialization::impl {

class created_data_holder final : public IDataHolder {
public:
    created_data_holder(std::shared_ptr<IData> value, std::shared_ptr<use_creator> lease) noexcept
        : lease_(std::move(lease)), value_(std::move(value)) {}

    IData* Data() const override { return value_.get(); }

private:
    // Declared first so that it goes last.
    std::shared_ptr<use_creator> lease_;
    std::shared_ptr<IData> value_;
};

class module_data_holder final : public IDataHolder {
public:
    module_data_holder(std::shared_ptr<IData> value, HMODULE module) noexcept
        : module_(module), value_(std::move(value)) {}

    IData* Data() const override { return value_.get(); }

private:
    win::module_reference module_;
    std::shared_ptr<IData> value_;
};

} // namespace zel::serialization::impl
