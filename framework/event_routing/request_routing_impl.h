// request_routing_impl.h: the request-routing object (see request_routing_ifc.h).
//
// Three handler trees (ordinary, fallback, redirection) under one tree lock, and the request
// monitors. Registering an ordinary handler announces it with the event
// "event_routing.request_handler.registered" (a "string" value holding the path) through the
// event routing it was given.
//
//   auto requests = std::make_shared<zel::event_routing::impl::RequestRoutingImpl>(main_event_routing);
#pragma once
#include "framework/event_routing/monitor_handlers.h"
#include "framework/event_routing/request_routing_ifc.h"
#include "framework/event_routing/routing_map.h"

namespace zel::event_routing::impl {

// Holds the state behind request routing: three handler trees, one lock over them, and the
// monitors, which have a lock of their own. The struct here is the data a tree entry carries
// beside its function; ordinary handlers are sorted by it, and the other two trees leave it at 0.
// Requests work on matches taken from the trees, so the tree lock need not be held while handlers
// run. Handler cookies share ownership of the routing object and so keep it alive.
struct RequestRoutingNodeAdditionalData {
    int32_t group = 0;
};

class RequestRouting : public IRequestRouting {};

class RequestRoutingImpl final : public RequestRouting, public std::enable_shared_from_this<RequestRoutingImpl> {
public:
    using node = RoutingMapNode<request_handler, RequestRoutingNodeAdditionalData>;
    using monitor_list = MonitorHandlers<void(const std::string&, const data_ptr&, const data_ptr&, const data_ptr&,
                                              const routing_parameters&, const monitor::request_handling_info_3&,
                                              std::exception_ptr)>;

    explicit RequestRoutingImpl(std::weak_ptr<IEventRouting> announcements);

    bool ProcessRequest(const std::string& path, const data_ptr& request, data_holder_ptr& reply,
                        data_holder_ptr& error, const routing_parameters& params) override;
    std::shared_ptr<tasklib::keep_registered> RegisterHandler(const std::string& path, int32_t group,
                                                              request_handler handler,
                                                              const std::string& description) override;
    std::shared_ptr<tasklib::keep_registered> RegisterFallbackHandler(const std::string& path, request_handler handler,
                                                                      const std::string& description) override;
    std::vector<std::pair<std::string, std::string>> ListHandlers() override;
    std::shared_ptr<tasklib::keep_registered> RegisterMonitor(request_monitor monitor) override;
    std::shared_ptr<tasklib::keep_registered> RegisterRedirectionHandler(const std::string& path,
                                                                         request_handler handler,
                                                                         const std::string& description) override;
    void Close() override {}

private:
    // Lives on the stack of one ProcessRequest call, so concurrent requests do not share their
    // progress records.
    struct request_call;

    // The caller must already hold tree_lock_ exclusively; this method does not take it.
    std::shared_ptr<tasklib::keep_registered> add(node& root, const std::string& path, int32_t group,
                                                  request_handler handler, const std::string& description);
    std::map<int32_t, std::vector<node::matched>> collect(const node& root, const std::string& path);
    bool run_stages(request_call& call);

    // Weak, so that this object does not keep the event routing alive; once that is gone, handlers
    // are still registered but not announced.
    std::weak_ptr<IEventRouting> announcements_;
    // Handler cookies keep a plain reference to this lock, which stays valid because each of them
    // also owns this object.
    threading::recursive_shared_mutex tree_lock_;
    std::shared_ptr<node> handlers_;
    std::shared_ptr<node> fallback_handlers_;
    std::shared_ptr<node> redirection_handlers_;
    // Must be owned by a shared pointer, because RegisterMonitor calls shared_from_this on the
    // list.
    std::shared_ptr<monitor_list> monitors_;
};

} // namespace zel::event_routing::impl
