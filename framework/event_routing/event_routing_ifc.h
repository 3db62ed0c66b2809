// event_routing_ifc.h: event routing as its clients see it.
//
// An event is a one-way message: a path text, an optional typed value and routing parameters,
// delivered to every handler whose registration matches the path ("a.b", or "a.*" for
// everything below a). Deliveries run as tasks on the task library's default processor, or
// one after another through the task queue a handler registered with. A raise may name several
// paths separated by ";": each handler still gets one delivery, with the matching pieces
// joined by ";". The parameter "synchronous" (number: milliseconds, -1 without limit) makes
// the raiser wait for the deliveries, which then bypass the handlers' queues.
//
//   auto cookie = routing->RegisterHandler(nullptr, "app.files.*",
//       [](const std::string& path, const std::shared_ptr<const IDataHolder>& data,
//          const routing_parameters& params) { ... }, "file watcher");
//   routing->RaiseEvent("app.files.added", data, {}, nullptr);
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/event_routing/routing_parameters.h"
#include "framework/serialization/data_interfaces.h"
#include "framework/tasks/cancellation/cancellation_registration.h"
#include "framework/tasks/queues/task_queue_ifc.h"
#include "framework/tasks/time/duration.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::event_routing {

using data_ptr = std::shared_ptr<const serialization::IDataHolder>;

using event_handler = std::function<void(const std::string& path, const data_ptr& data, const routing_parameters& params)>;

namespace monitor {

// (level, description): level 0 for "*" of the root, otherwise the depth of the handler's node.
using handler_level = std::pair<int32_t, std::string>;

struct event_handling_info_2 {
    routing_parameters parameters;
    // Raise record: the handlers the raise delivers to, in delivery order.
    std::vector<handler_level> handlers;
    // Handler record: the handler that was called.
    std::optional<handler_level> handler;
    double cpu_seconds = std::numeric_limits<double>::quiet_NaN();
    double wall_seconds = std::numeric_limits<double>::quiet_NaN();
};

} // namespace monitor

using event_monitor = std::function<void(const std::string& path, const data_ptr& data, const routing_parameters& params,
                                         const monitor::event_handling_info_2& info)>;

class IEventRouting : public mi::versioned_interface<InterfaceBase, 14> {
public:
    // A new queue that runs its tasks one after another in the order added.
    virtual std::shared_ptr<tasklib::task_queue_ifc> CreateTaskQueue() = 0;
    // Never throws for failures derived from std::exception (they are logged). `keep_alive` is
    // held by every delivery task of the raise until the task goes.
    virtual void RaiseEvent(const std::string& path, const data_ptr& data, const routing_parameters& params,
                            const std::shared_ptr<const void>& keep_alive) = 0;
    // Folds every raise of the path until `delay` after the first one into one event with the
    // latest data and parameters and "cumulative_event_count".
    virtual void RaiseCumulativeEvent(tasklib::duration delay, const std::string& path, const data_ptr& data,
                                      const routing_parameters& params, const std::shared_ptr<const void>& unused) = 0;
    // With a queue every delivery to the handler goes through it; without, deliveries run directly.
    virtual std::shared_ptr<tasklib::keep_registered> RegisterHandler(
        const std::shared_ptr<tasklib::task_queue_ifc>& queue, const std::string& path, event_handler handler,
        const std::string& description) = 0;
    virtual std::vector<std::pair<std::string, std::string>> ListHandlers() = 0;
    virtual std::shared_ptr<tasklib::keep_registered> RegisterMonitor(event_monitor monitor) = 0;
    // No further deliveries; waits without limit for the running ones.
    virtual bool Close() = 0;
};

} // namespace zel::event_routing
