// bin_serialization_module.cpp: the binary serialization module (see bin_serialization_module.h).
#include "framework/serialization/bin_serialization_module.h"

#include "framework/core/modules/module_instance.h"
#include "framework/serialization/concrete_data.h"
#include "framework/serialization/data_creator_map.h"
#include "framework/serialization/data_holders.h"

#include <vector>

namespace zel::serialization {

namespace impl {

namespace {

// Keeps creators by type name in a shared map and makes values through them. The constructor
// registers the built-in types by the same RegisterCreator that outside callers use, and holds
// their cookies until destruction. CreateData by name looks up a creator, runs it and puts the
// value and the creator's lease into one holder, which ties the registration to the values still
// in use.
template <class Data>
data_creator creator_of() {
    return [] { return std::shared_ptr<IData>(std::make_shared<Data>()); };
}

struct builtin_creator {
    const char* type_name;
    data_creator creator;
};

// In the order the module registers them, so their registration numbers are 1 to 18.
std::vector<builtin_creator> builtin_creators() {
    // The names are lookup keys that the JSON converters use as well, so a renamed entry breaks
    // them. Changing the order changes the registration numbers.
    return {
        {"binary", creator_of<blob_data_t>()},
        {"json", creator_of<json_data_t>()},
        {"string", creator_of<string_data_t>()},
        {"wstring", creator_of<wstring_data_t>()},
        {"bool", creator_of<PodData<bool>>()},
        {"char", creator_of<PodData<char>>()},
        {"int8", creator_of<IntegerData<signed char>>()},
        {"int16", creator_of<IntegerData<short>>()},
        {"int32", creator_of<IntegerData<int>>()},
        {"int64", creator_of<IntegerData<long long>>()},
        {"uint8", creator_of<IntegerData<unsigned char>>()},
        {"uint16", creator_of<IntegerData<unsigned short>>()},
        {"uint32", creator_of<IntegerData<unsigned int>>()},
        {"uint64", creator_of<IntegerData<unsigned long long>>()},
        {"float", creator_of<PodData<float>>()},
        {"double", creator_of<PodData<double>>()},
        {"long double", creator_of<PodData<long double>>()},
        {data_type_text<unknown_data>::type_name, creator_of<SerializableData<unknown_data>>()},
    };
}

} // namespace

class BinSerializationModule final : public IBinSerializationModule,
                                     public std::enable_shared_from_this<BinSerializationModule> {
public:
    BinSerializationModule() : map_(std::make_shared<DataCreatorMap>()) {
        for (const builtin_creator& builtin : builtin_creators()) {
            builtin_cookies_.push_back(RegisterCreator(builtin.type_name, builtin.creator));
        }
    }

    ~BinSerializationModule() override {
        // Each release waits for the values made through its creator.
        while (!builtin_cookies_.empty()) {
            // Releases in reverse order of registration, unknown_data first. Leaving it to the
            // vector's own destructor would give no defined order.
            builtin_cookies_.pop_back();
        }
    }

    uint32_t LifetimePriority() const override { return serialization_module_priority; }

    std::shared_ptr<tasklib::keep_registered> RegisterCreator(const std::string& type_name,
                                                              const data_creator& creator) override {
        // One name can have several creators, so the cookie needs the number as well as the name
        // to identify its own registration.
        const int32_t number = map_->registerCreator(type_name, creator);
        return make_creator_cookie(map_, type_name, number);
    }

    std::shared_ptr<IDataHolder> CreateData(const std::string& type_name) const override {
        // The lease is held while the creator runs, and on both failure paths below it is dropped
        // on return.
        std::shared_ptr<use_creator> lease = map_->findCreator(type_name);
        if (!lease) {
            return nullptr;
        }
        std::shared_ptr<IData> value = lease->Create();
        if (!value) {
            return nullptr;
        }
        // The holder takes over the lease with the value. Dropping the lease here would let the
        // creator be unregistered while its value is still alive.
        return std::make_shared<created_data_holder>(std::move(value), std::move(lease));
    }

    std::shared_ptr<IDataHolder> CreateData(const std::shared_ptr<IData>& value, HMODULE module) const override {
        // No lease here, since the value did not come from a registered creator; the holder gets
        // the module handle instead.
        return std::make_shared<module_data_holder>(value, module);
    }

private:
    // Declared before the cookies so that it exists when the constructor body registers and
    // outlives them during destruction.
    std::shared_ptr<DataCreatorMap> map_;
    std::vector<std::shared_ptr<tasklib::keep_registered>> builtin_cookies_;
};

} // namespace impl

namespace detail::bin_ser {

std::shared_ptr<IBinSerializationModule> CreateBinSerializationModule() {
    // Uses the same constant that LifetimePriority returns, so the two cannot disagree.
    return mi::acquire_module_instance<impl::BinSerializationModule, serialization_module_priority>();
}

} // namespace detail::bin_ser

std::shared_ptr<IBinSerializationModule> get_bin_serialization_module() {
    return detail::bin_serialization_module_interface::get();
}

} // namespace zel::serialization
