// json_converter_map.h: the registry of JSON converters by type name.
//
// Every registration is an item with its own reader/writer lock: a conversion runs under a
// shared hold of it, and unregistration empties the item's functions only under an exclusive
// hold, after taking the item out of the map, so a converter never goes while it runs and a
// lookup that finds an emptied item simply looks again.
#pragma once
#include "framework/serialization/json_conversion_module.h"
#include "framework/tasks/sync/recursive_shared_mutex.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace zel::serialization::impl {

class JsonConvMap : public std::enable_shared_from_this<JsonConvMap> {
public:
    struct conv_item {
        int32_t number = 0;
        threading::recursive_shared_mutex lock;
        std::shared_ptr<to_json_function> to_json;
        std::shared_ptr<from_json_function> from_json;
    };

    int32_t registerConverter(const std::string& type_name, const to_json_function& to_json,
                              const from_json_function& from_json);
    // The oldest registration of the name, or null.
    std::shared_ptr<conv_item> findConverter(const std::string& type_name);
    std::shared_ptr<conv_item> unregisterConverter(const std::string& type_name, int32_t number);

private:
    threading::recursive_shared_mutex lock_;
    int32_t counter_ = 0;
    std::map<std::string, std::list<std::shared_ptr<conv_item>>> items_;
};

// The cookie of one registration; never throws (failures are logged under "tasks").
std::shared_ptr<tasklib::keep_registered> make_converter_cookie(const std::shared_ptr<JsonConvMap>& map,
                                                               const std::string& type_name, int32_t number);

} // namespace zel::serialization::impl
