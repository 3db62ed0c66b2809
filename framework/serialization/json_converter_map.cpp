// json_converter_map.cpp: converters by type name (see json_converter_map.h).
#include "framework/serialization/json_converter_map.h"

#include "framework/core/log/log_client.h"

#include <mutex>
#include <shared_mutex>

namespace zel::serialization::impl {

// Stores each converter pair as a shared item in registration order, so a caller can keep using an
// item after the map's lock is released. Removal has two stages: the item leaves the map under the
// map's lock, then the cookie empties it under the item's own lock. The two locks are not held
// together here, so a slow conversion delays only the release of its own cookie, not lookups or
// other registrations.
int32_t JsonConvMap::registerConverter(const std::string& type_name, const to_json_function& to_json,
                                       const from_json_function& from_json) {
    const std::unique_lock guard(lock_);
    auto item = std::make_shared<conv_item>();
    item->number = ++counter_;
    // The pointer is set even for an empty std::function, so null means only that the item has
    // been unregistered.
    item->to_json = std::make_shared<to_json_function>(to_json);
    item->from_json = std::make_shared<from_json_function>(from_json);
    items_[type_name].push_back(item);
    return item->number;
}

std::shared_ptr<JsonConvMap::conv_item> JsonConvMap::findConverter(const std::string& type_name) {
    const std::shared_lock guard(lock_);
    const auto found = items_.find(type_name);
    if (found == items_.end() || found->second.empty()) {
        return nullptr;
    }
    // The item may be unregistered as soon as this returns; callers must take its lock and test
    // the function pointer before they call.
    return found->second.front();
}

std::shared_ptr<JsonConvMap::conv_item> JsonConvMap::unregisterConverter(const std::string& type_name,
                                                                        int32_t number) {
    const std::unique_lock guard(lock_);
    const auto found = items_.find(type_name);
    if (found == items_.end()) {
        return nullptr;
    }
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->number == number) {
            std::shared_ptr<conv_item> removed = std::move(*it);
            list.erase(it);
            return removed;
        }
    }
    return nullptr;
}

std::shared_ptr<tasklib::keep_registered> make_converter_cookie(const std::shared_ptr<JsonConvMap>& map,
                                                               const std::string& type_name, int32_t number) {
    return tasklib::make_reg_cookie([weak = std::weak_ptr<JsonConvMap>(map), type_name, number]() noexcept {
        static constexpr auto tag = log::make_tag("tasks");
        try {
            const std::shared_ptr<JsonConvMap> alive = weak.lock();
            if (!alive) {
                return;
            }
            if (const std::shared_ptr<JsonConvMap::conv_item> removed = alive->unregisterConverter(type_name, number)) {
                // Declared outside the locked block so that the functions, and whatever they
                // captured, are destroyed after the exclusive hold ends. A conversion waiting for
                // the lock then sees null pointers and looks again.
                std::shared_ptr<to_json_function> to_json;
                std::shared_ptr<from_json_function> from_json;
                {
                    // Waits for the conversions running with this item.
                    const std::unique_lock guard(removed->lock);
                    to_json = std::move(removed->to_json);
                    from_json = std::move(removed->from_json);
                }
            }
        } catch (const std::exception& e) {
            log::WriteException(tag, e);
        }
    });
}

} // namespace zel::serialization::impl
