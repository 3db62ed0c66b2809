// serialization_test_support.h: values made and read in one line for the serialization tests.
#pragma once
#include "framework/serialization/bin_serialization_module.h"
#include "framework/serialization/concrete_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::serialization::test {

// A new value of the type name through the module, with its native value set.
template <class Data, class T>
std::shared_ptr<IDataHolder> make(const std::string& type_name, const T& value) {
    std::shared_ptr<IDataHolder> holder = get_bin_serialization_module()->CreateData(type_name);
    EXPECT_NE(holder, nullptr) << type_name;
    auto* data = dynamic_cast<Data*>(holder->Data());
    EXPECT_NE(data, nullptr) << type_name;
    data->MutableValue() = value;
    return holder;
}

// The blob of a value as lower-case hex.
std::string blob_hex(const IData& data);

// The text of the exception `action` throws ("" when it throws nothing).
std::string thrown_text(const std::function<void()>& action);

} // namespace zel::serialization::test
