// snowball_routing_impl.h: the snowball-routing object (see snowball_routing_ifc.h).
//
//   auto snowballs = std::make_shared<zel::event_routing::impl::SnowballRoutingImpl>();
#pragma once
#include "framework/event_routing/monitor_handlers.h"
#include "framework/event_routing/routing_map.h"
#include "framework/event_routing/snowball_routing_ifc.h"

namespace zel::event_routing::impl {

// Snowball handlers carry nothing beyond what every item has; this fills the NodeData place of the
// tree.
struct SnowballRoutingNodeAdditionalData {};

class SnowballRouting : public ISnowballRouting {};

// Must be created through a shared_ptr, because RegisterHandler calls shared_from_this.
class SnowballRoutingImpl final : public SnowballRouting, public std::enable_shared_from_this<SnowballRoutingImpl> {
public:
    using node = RoutingMapNode<snowball_handler, SnowballRoutingNodeAdditionalData>;
    using monitor_list = MonitorHandlers<void(const std::string&, const data_ptr&, const data_ptr&, const data_ptr&,
                                              const routing_parameters&, const monitor::snowball_handling_info_3&,
                                              std::exception_ptr)>;

    SnowballRoutingImpl();

    void RaiseSnowball(const std::string& path, const data_ptr& data, data_holder_ptr& first, data_holder_ptr& second,
                       const routing_parameters& params) override;
    std::shared_ptr<tasklib::keep_registered> RegisterHandler(const std::string& path, snowball_handler handler,
                                                              const std::string& description) override;
    std::vector<std::pair<std::string, std::string>> ListHandlers() override;
    std::shared_ptr<tasklib::keep_registered> RegisterMonitor(snowball_monitor monitor) override;
    // Changes nothing: registered handlers stay in the tree and later raises still reach them.
    void Close() override {}

private:
    // Guards the nodes and lists under handlers_: shared while matching and listing, exclusive
    // while registering. Handlers and monitors are called without it.
    threading::recursive_shared_mutex tree_lock_;
    // The root, which stands for no node name and holds the "*" handlers under key 0. The pointer
    // is set in the constructor and not changed again, so reading the pointer itself needs no
    // lock.
    std::shared_ptr<node> handlers_;
    std::shared_ptr<monitor_list> monitors_;
};

} // namespace zel::event_routing::impl
