// data_creator_map.h: the registry of value creators by type name, with usage counts.
//
// Each registration is an entry (number, usage counter, creator). A lookup takes the oldest
// entry of the name and leases it: the lease counts one use until it goes. Unregistering
// removes the entry under the map's exclusive lock and then, outside it, waits until the
// entry's last lease is gone.
//
//   auto map = std::make_shared<DataCreatorMap>();
//   int32_t number = map->registerCreator("int32", creator);
//   std::shared_ptr<use_creator> lease = map->findCreator("int32");
#pragma once
#include "framework/core/handles/handle.h"
#include "framework/core/lifetime/critical_section.h"
#include "framework/serialization/bin_serialization_module.h"
#include "framework/tasks/sync/recursive_shared_mutex.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace zel::serialization::impl {

// Live leases of one creator; the event is signalled exactly while there are none.
class UsageCounter {
public:
    UsageCounter();
    void acquire() noexcept;
    void release() noexcept;
    // Waits without a time limit until no lease is left.
    void wait_unused() const;

private:
    threading::critical_section lock_;
    int32_t leases_ = 0;
    win::unique_handle unused_;
};

class IDataCreatorObject : public mi::versioned_interface<InterfaceBase, 1> {
public:
    virtual std::shared_ptr<IData> Create() = 0;
};

// A lease of one creator: counts as one use of it while it lives.
class use_creator final : public IDataCreatorObject, public tasklib::keep_registered {
public:
    use_creator(std::shared_ptr<UsageCounter> counter, std::shared_ptr<const data_creator> creator);
    ~use_creator() override;

    std::shared_ptr<IData> Create() override { return (*creator_)(); }

private:
    std::shared_ptr<UsageCounter> counter_;
    std::shared_ptr<const data_creator> creator_;
};

class DataCreatorMap : public std::enable_shared_from_this<DataCreatorMap> {
public:
    struct entry {
        int32_t number = 0;
        std::shared_ptr<UsageCounter> counter;
        std::shared_ptr<const data_creator> creator;
    };

    int32_t registerCreator(const std::string& type_name, const data_creator& creator);
    // A lease of the oldest registration of the name, or null.
    std::shared_ptr<use_creator> findCreator(const std::string& type_name);
    // The removed entry, or an empty one (no counter) when there was none.
    entry unregisterCreator(const std::string& type_name, int32_t number);

private:
    threading::recursive_shared_mutex lock_;
    int32_t counter_ = 0;
    std::map<std::string, std::list<entry>> entries_;
};

// The cookie of one registration: unregisters and waits for the leases when released; never
// throws (failures are logged under "tasks").
std::shared_ptr<tasklib::keep_registered> make_creator_cookie(const std::shared_ptr<DataCreatorMap>& map,
                                                             const std::string& type_name, int32_t number);

} // namespace zel::serialization::impl
